/*
 * Exercises WorkspaceStore, which holds the list of workspaces in memory, together with the path
 * helpers beside it. load_from_disk fills the list, save changes it and returns the record as
 * stored, remove drops entries by id, and persist writes the list to workspaces.json. A change
 * therefore needs a call to persist to reach the disk, and a failed write leaves the list as it
 * was. A file that cannot be used is moved aside with a notice, and the store then starts empty.
 */
#include "workspace/workspace_store.h"

#include <gtest/gtest.h>

#include <regex>

#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace trevalune {
namespace {
namespace fs = std::filesystem;
using testing::entries_of;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

PaneDefinition pane(std::string id, std::string cwd) {
    PaneDefinition made;
    made.id = std::move(id);
    made.title = "Pane";
    made.cwd = std::move(cwd);
    made.size_weight = 0.5f;
    return made;
}

WorkspaceDefinition workspace(std::string id, std::string root = "/work/project") {
    WorkspaceDefinition made;
    made.id = std::move(id);
    made.name = "Project";
    made.root_path = std::move(root);
    made.layout.direction = "horizontal";
    // The "." makes each workspace built here subject to the folder rule: once saved or loaded,
    // this pane's cwd is the root, /work/project by default.
    made.layout.panes = {pane("main", ".")};
    made.updated_at = "1";
    return made;
}

TEST(WorkspaceStorePaths, FileInTheDataDirectoryOrTheCurrentOne) {
    EXPECT_EQ(store_path(fs::path("/data/app")), fs::path("/data/app/workspaces.json"));
    EXPECT_EQ(store_path(std::nullopt), fs::path("./workspaces.json"));
}

TEST(WorkspaceStorePaths, PaneFoldersThatStandForTheRoot) {
    struct Case {
        const char* root;
        const char* cwd;
        const char* stored;
    };
    const Case cases[] = {
        {"/p", ".", "/p"},        {"/p", "", "/p"},   {"  /p \t", ".", "/p"},  // the root is trimmed for the pane ...
        {"/p", " . ", "/p"},                                            // ... and a dot with blanks counts as "."
        {"/p", "\u3000", "/p"},                                         // Unicode white space, not only ASCII
        {"/p", "./", "./"},                                             // anything else is kept exactly
        {"/p", " src ", " src "}, {"/p", "..", ".."}, {".", ".", "."},  // a root of "." or blank changes nothing
        {"  ", "", ""},           {"", ".", "."},
    };
    for (const Case& c : cases) {
        WorkspaceDefinition given = workspace("w", c.root);
        given.layout.panes = {pane("a", c.cwd)};
        const WorkspaceDefinition normalized = normalize_workspace_paths(given);
        EXPECT_EQ(normalized.layout.panes[0].cwd, c.stored) << "root '" << c.root << "' cwd '" << c.cwd << "'";
        // The root loses its blanks just in the copy given to the pane; root_path itself stays as
        // entered.
        EXPECT_EQ(normalized.root_path, c.root);
    }
}

TEST(WorkspaceStoreSave, StampsIdsAndTimesAndKeepsPositions) {
    WorkspaceStore store(store_path(std::nullopt));  // memory only: never written here
    store.save(workspace("first"));
    store.save(workspace("second"));

    const auto before = std::chrono::system_clock::now();
    WorkspaceDefinition renamed = workspace("first");
    renamed.name = "Renamed";
    // A time set by the caller is overwritten. If it were kept, 999 would fail the lower bound
    // below.
    renamed.updated_at = "999";
    const WorkspaceDefinition stored = store.save(renamed);
    const auto after = std::chrono::system_clock::now();

    const auto millis = [](auto when) {
        // The stored time is cut to whole milliseconds, so the bounds are cut the same way.
        // Otherwise a save within the same millisecond as the first reading could seem to come
        // before it.
        return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    };
    EXPECT_GE(std::stoll(stored.updated_at), millis(before));
    EXPECT_LE(std::stoll(stored.updated_at), millis(after));

    const auto list = store.list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], stored);  // same content as returned, still at the first position
    EXPECT_EQ(list[0].name, "Renamed");
    EXPECT_EQ(list[1].id, "second");

    // An id of nothing but blanks counts as missing and is replaced by a random UUID. The pattern
    // asks for the version digit 4 and for 8, 9, a or b in the variant place.
    const WorkspaceDefinition blank = store.save(workspace(" \t "));
    EXPECT_TRUE(
        std::regex_match(blank.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << blank.id;
    // An id with any content is kept and compared exactly, so " first " is a new entry and not an
    // update of "first". That brings the list to four.
    const WorkspaceDefinition padded = store.save(workspace(" first "));
    EXPECT_EQ(padded.id, " first ");
    EXPECT_EQ(store.list().size(), 4u);
    // Position 2 holds the record saved with the blank id. Its "." has become the root, so save
    // applies the folder rule and not just the load.
    EXPECT_EQ(store.list()[2].layout.panes[0].cwd, "/work/project");
}

TEST(WorkspaceStoreSave, SaveTimeText) {
    using std::chrono::system_clock;
    EXPECT_EQ(updated_at_text(system_clock::time_point{}), "0");
    // A time before 1970 becomes 0 rather than a negative number.
    EXPECT_EQ(updated_at_text(system_clock::time_point{} - std::chrono::hours(1)), "0");
    // 1,999,999 microseconds are 1999.999 milliseconds, cut down to 1999 and not rounded up to
    // 2000.
    EXPECT_EQ(updated_at_text(system_clock::time_point{std::chrono::microseconds(1'999'999)}), "1999");
    EXPECT_EQ(updated_at_text(system_clock::time_point{std::chrono::milliseconds(1'700'000'000'123)}), "1700000000123");
}

TEST(WorkspaceStoreRemove, RemovesEveryEntryWithExactlyThatId) {
    ScratchDir scratch;
    // Loading keeps entries that share an id, so the list starts with three. Stopping at the first
    // match would leave the second "dup" behind.
    write_file(scratch / "workspaces.json",
               workspace_file_text({workspace("dup"), workspace("keep"), workspace("dup")}));
    WorkspaceStore store(store_path(scratch.path()));
    store.load_from_disk();
    ASSERT_EQ(store.list().size(), 3u);

    const auto padded = store.remove(" dup ");
    ASSERT_FALSE(padded);
    // The message repeats the id exactly as given, hence two spaces after the colon and one at the
    // end.
    EXPECT_EQ(padded.error_text(), "Workspace not found:  dup ");
    EXPECT_EQ(store.list().size(), 3u);

    ASSERT_TRUE(store.remove("dup"));
    ASSERT_EQ(store.list().size(), 1u);
    EXPECT_EQ(store.list()[0].id, "keep");
}

TEST(WorkspaceStoreLoad, ReadsOnceInFileOrderWithFoldersResolved) {
    ScratchDir scratch;
    WorkspaceDefinition raw = workspace("b", " /root ");
    // Blanks are dropped from both sides: " . " under the root " /root " gives "/root". The folder
    // "lib" is left relative and is not joined to the root.
    raw.layout.panes = {pane("x", " . "), pane("y", "lib")};
    write_file(scratch / "workspaces.json", workspace_file_text({raw, workspace("a")}));

    WorkspaceStore store(store_path(scratch.path()));
    EXPECT_EQ(store.load_from_disk(), std::nullopt);
    auto list = store.list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "b");
    EXPECT_EQ(list[0].layout.panes[0].cwd, "/root");
    EXPECT_EQ(list[0].layout.panes[1].cwd, "lib");
    EXPECT_EQ(list[1].id, "a");

    // Read at most once per run.
    write_file(scratch / "workspaces.json", "[]");
    // The file now holds an empty list, yet the two entries stay. A repeated load therefore cannot
    // throw away changes that have not been written yet.
    store.load_from_disk();
    EXPECT_EQ(store.list().size(), 2u);
}

TEST(WorkspaceStoreLoad, MissingOrEmptyFileGivesAnEmptyList) {
    ScratchDir scratch;
    WorkspaceStore missing(store_path(scratch / "nowhere"));
    EXPECT_EQ(missing.load_from_disk(), std::nullopt);
    EXPECT_TRUE(missing.list().empty());
    EXPECT_FALSE(fs::exists(scratch / "nowhere"));  // nothing is created at load

    write_file(scratch / "workspaces.json", "[]");
    WorkspaceStore empty(store_path(scratch.path()));
    EXPECT_EQ(empty.load_from_disk(), std::nullopt);
    EXPECT_TRUE(empty.list().empty());
    // An empty list is valid content, so the file is neither moved aside nor rewritten.
    EXPECT_EQ(read_file(scratch / "workspaces.json"), "[]");
}

TEST(WorkspaceStoreLoad, UnusableFileIsKeptAsideNeverOverwritten) {
    const std::string good = workspace_file_text({workspace("w")});
    // The text ends in a line break and a bracket; cutting those two characters and adding ",\n]"
    // puts a comma behind the last element. Removing isMain leaves a blank stretch, which JSON
    // allows, so the missing field is the only fault. The byte \xFF cannot occur in UTF-8.
    const std::string unusable[] = {
        "\xEF\xBB\xBF" + good,                                            // byte-order mark
        good.substr(0, good.size() - 2) + ",\n]",                         // trailing comma
        std::regex_replace(good, std::regex(R"("isMain": false,)"), ""),  // a pane without isMain
        "[\"\xFF\"]",                                                     // not UTF-8
    };
    for (const std::string& bytes : unusable) {
        ScratchDir scratch;
        write_file(scratch / "workspaces.json", bytes);
        WorkspaceStore store(store_path(scratch.path()));
        const auto notice = store.load_from_disk();
        EXPECT_TRUE(store.list().empty());
        ASSERT_TRUE(notice.has_value()) << bytes;
        EXPECT_NE(notice->find("workspaces.json could not be used ("), std::string::npos) << *notice;

        const auto names = entries_of(scratch.path());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(workspaces\.json\.unreadable-\d+)"))) << names[0];
        // The notice gives the full path of the kept file, so the user can find it and recover the
        // list by hand.
        EXPECT_NE(notice->find("kept aside as " + (scratch.path() / names[0]).string()), std::string::npos) << *notice;
        EXPECT_EQ(read_file(scratch.path() / names[0]), bytes);

        // The next save writes a fresh file beside the kept one.
        store.save(workspace("new"));
        ASSERT_TRUE(store.persist());
        EXPECT_EQ(read_file(scratch.path() / names[0]), bytes);
        EXPECT_EQ(entries_of(scratch.path()).size(), 2u);
    }
}

TEST(WorkspaceStoreLoad, KeptFilesNeverReplaceEachOther) {
    ScratchDir scratch;
    // Each round is a new store that meets a new broken file. The contents differ, so a kept file
    // that was overwritten would be missing from the set compared below.
    for (int run = 0; run < 3; ++run) {
        write_file(scratch / "workspaces.json", "broken " + std::to_string(run));
        WorkspaceStore store(store_path(scratch.path()));
        ASSERT_TRUE(store.load_from_disk().has_value());
    }
    std::set<std::string> kept;
    for (const std::string& name : entries_of(scratch.path())) kept.insert(read_file(scratch.path() / name));
    EXPECT_EQ(kept, (std::set<std::string>{"broken 0", "broken 1", "broken 2"}));
}

TEST(WorkspaceStorePersist, WritesThePrettyListAndCreatesTheFolder) {
    ScratchDir scratch;
    const fs::path data = scratch / "deep/data";
    WorkspaceStore store(store_path(data));
    store.load_from_disk();
    // Persisting before any save writes the empty list and creates both missing folder levels.
    ASSERT_TRUE(store.persist());
    EXPECT_EQ(read_file(data / "workspaces.json"), "[]");

    const WorkspaceDefinition saved = store.save(workspace("w"));
    ASSERT_TRUE(store.persist());
    // The comparison uses the record that save returned, since the stored one has a new time and a
    // resolved pane folder and no longer equals workspace("w").
    EXPECT_EQ(read_file(data / "workspaces.json"), workspace_file_text({saved}));
    EXPECT_EQ(entries_of(data), std::vector<std::string>{"workspaces.json"});  // no temporary file left
}

TEST(WorkspaceStorePersist, FailedWriteKeepsTheChangeInMemory) {
    ScratchDir scratch;
    // A file cannot be renamed over a directory; Linux answers with error 21, EISDIR. The inner
    // folder lets the test see that the directory and its content are left alone.
    fs::create_directories(scratch / "workspaces.json/inside");  // a folder where the file belongs
    WorkspaceStore store(store_path(scratch.path()));
    store.load_from_disk();
    const WorkspaceDefinition saved = store.save(workspace("w"));

    const auto written = store.persist();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error_text(), "Is a directory (os error 21)");
    EXPECT_EQ(store.list(), std::vector<WorkspaceDefinition>{saved});
    // The listing shows that the failed write also removed its temporary file.
    EXPECT_EQ(entries_of(scratch.path()), std::vector<std::string>{"workspaces.json"});
    EXPECT_TRUE(fs::exists(scratch / "workspaces.json/inside"));

    // The data folder cannot be created: a file stands where it belongs.
    write_file(scratch / "blocked", "");
    WorkspaceStore blocked_store(store_path(scratch / "blocked/data"));
    blocked_store.save(saved);
    const auto blocked = blocked_store.persist();
    ASSERT_FALSE(blocked);
    // Just the form of the message is checked, as the error number can depend on which system call
    // first runs into the file in the path.
    EXPECT_NE(blocked.error_text().find("(os error "), std::string::npos) << blocked.error_text();
}

}  // namespace
}  // namespace trevalune

/*
 * Exercises the workspace file functions on real folders, links and pipes below a scratch
 * directory: cleaning pasted paths, listing, reading, writing in several modes and deleting. The
 * fixture builds a root whose links lead both inside and out, and an outside folder whose content
 * must survive. Fixed links are tried first, then open_beneath by itself, then folders that a
 * second thread swaps for links during the calls. Most failures are compared by their exact text,
 * with system errors worded by os_error_text.
 */
#include "workspace/project_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "support/os_error.h"
#include "test_support/files.h"
#include "test_support/scratch_dir.h"
#include "workspace/html_merge.h"

namespace trevalune {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// A workspace root with a folder outside it that holds a secret; links inside the root lead out.
class ProjectFilesTest : public ::testing::Test {
protected:
    // write_file creates missing parent folders, which is how "src" and the outside folder come to
    // exist. It has to run for the secret before links to it are of use.
    void SetUp() override {
        fs::create_directories(root);
        write_file(secret, "secret");
        write_file(root / "src/main.ts", "main");
        fs::create_directory_symlink(outside, root / "out");             // a folder link leading out
        fs::create_symlink(secret, root / "secret_link");                // a file link leading out
        fs::create_symlink(outside / "planted.txt", root / "dangling");  // points out, at nothing yet
        fs::create_symlink("src/main.ts", root / "inside_link");         // stays inside
    }

    // Fills the payload by position: root, relative path, content, mode. The array form in the
    // decoding test has the same order.
    WriteWorkspaceFilePayload payload(std::string relative, std::string content,
                                      std::optional<std::string> mode = std::nullopt) const {
        return {root.string(), std::move(relative), std::move(content), std::move(mode)};
    }
    // Joins as plain text, so the result can be compared with reported paths character by
    // character.
    std::string in_root(std::string_view relative) const { return root.string() + "/" + std::string(relative); }

    // Has to stay first: members are initialised in declaration order, root and outside are built
    // from scratch, and secret from outside.
    ScratchDir scratch;
    fs::path root = scratch / "root";
    fs::path outside = scratch / "outside";
    fs::path secret = outside / "secret.txt";
};

TEST(NormalizeInputPath, CleansPastedPaths) {
    // Outer blanks go before the quotes are taken off, so blanks inside the quotes survive. Nested
    // double and curly quotes both go, straight apostrophes stay, and zero-width characters vanish
    // even in the middle of a name. A lone "/" and a drive with a single backslash keep their
    // separator; with more of them the whole run goes, so "////" ends up empty and a drive with
    // two backslashes becomes "C:".
    const std::pair<std::string, std::string> cases[] = {
        {"\u201C/home/me/app/\u201D", "/home/me/app"},
        {" \u200B/home/me/a\u200Bpp\uFEFF\t", "/home/me/app"},
        {"\"\u2018/srv/x\u2019\"", "/srv/x"},
        {"\"  /spaced/in quotes  \"", "  /spaced/in quotes  "},
        {"'/apostrophes/stay'", "'/apostrophes/stay'"},
        {"C:\\", "C:\\"},
        {"C:\\\\", "C:"},
        {"////", ""},
        {"/", "/"},
        {"/a//\\/", "/a"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(normalize_input_path(input), expected) << input;
}

TEST_F(ProjectFilesTest, ExistenceAndProjectRootTests) {
    // The argument is cleaned first, so curly quotes, outer blanks and the trailing slash do not
    // matter.
    EXPECT_TRUE(path_exists(" \u201C" + root.string() + "/\u201D "));
    EXPECT_TRUE(path_exists((root / "inside_link").string()));
    EXPECT_FALSE(path_exists((root / "dangling").string())) << "existence follows links";
    // The explicit length keeps the zero byte. A plain literal would end there and leave the root
    // itself, which does exist.
    EXPECT_FALSE(path_exists(root.string() + std::string("\0/x", 3)));
    EXPECT_FALSE(path_exists(""));

    // The link names the running test binary, so this is an existing absolute folder that must
    // still be refused as a project root.
    const std::string executable_folder = fs::read_symlink("/proc/self/exe").parent_path().string();
    // "." exists but is relative, which is enough to refuse it. "out" is accepted although it
    // leads out of the fixture's root, because here a path is judged by itself.
    const std::pair<std::string, bool> roots[] = {
        {root.string(), true},
        {"\"" + root.string() + "/\"", true},
        {(root / "out").string(), true},  // a link to a folder is a folder
        {"src", false},
        {".", false},
        {"", false},
        {(root / "src/main.ts").string(), false},
        {(root / "missing").string(), false},
        {executable_folder, false},
        {executable_folder + "/", false},
    };
    for (const auto& [path, valid] : roots) EXPECT_EQ(is_valid_project_root(path), valid) << path;
}

TEST_F(ProjectFilesTest, ListingSortsFoldersFirstAndHidesDotNames) {
    const fs::path folder = scratch / "listing";
    for (const char* name : {"b.txt", "A.txt", "c", "ab", ".env"}) write_file(folder / name, "");
    for (const char* name : {"Zed", "alpha", ".git"}) fs::create_directory(folder / name);
    // Named to sort among the files, so that a link wrongly listed as a folder would move up
    // beside "alpha/".
    fs::create_directory_symlink(folder / "alpha", folder / "alpha_link");

    const auto listing = list_directory(folder.string() + "/", std::nullopt);
    ASSERT_TRUE(listing) << listing.error_text();
    std::vector<std::string> shown;
    for (const DirEntry& entry : *listing) {
        shown.push_back(entry.name + (entry.is_dir ? "/" : ""));
        // The folder was passed with a trailing slash; the entry paths must still have a single
        // one.
        EXPECT_EQ(entry.path, folder.string() + "/" + entry.name);
    }
    // A link to a folder is no folder; "a.txt" sorts before "ab" byte by byte.
    EXPECT_EQ(shown, (std::vector<std::string>{"alpha/", "Zed/", "A.txt", "ab", "alpha_link", "b.txt", "c"}));
    // Compared as text, which fixes the key names and their order as well as the values.
    EXPECT_EQ(to_compact_json(to_json(listing->front())),
              "{\"name\":\"alpha\",\"path\":\"" + folder.string() + "/alpha\",\"isDir\":true}");

    const auto at_slash = list_directory("/", 1);
    ASSERT_TRUE(at_slash);
    ASSERT_EQ(at_slash->size(), 1u);
    // "/" already ends in a separator, so joining must not produce "//name".
    EXPECT_EQ(at_slash->front().path, "/" + at_slash->front().name);
}

TEST_F(ProjectFilesTest, NamesEqualWhenLowerCasedKeepTheFoldersOrder) {
    const fs::path folder = scratch / "cases";
    // The three names are equal once lower-cased, so the comparison cannot order them and a stable
    // sort has to keep the order they were read in.
    for (const char* name : {"Folder", "folder", "FOLDER"}) write_file(folder / name, "");
    std::vector<std::string> folder_order;
    // That order depends on the file system, so the expectation is read from the same folder
    // instead of being written down.
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') folder_order.emplace_back(entry->d_name);
    ::closedir(dir);

    const auto listing = list_directory(folder.string(), std::nullopt);
    ASSERT_TRUE(listing);
    std::vector<std::string> shown;
    for (const DirEntry& entry : *listing) shown.push_back(entry.name);
    EXPECT_EQ(shown, folder_order);
}

TEST_F(ProjectFilesTest, ListingLimitIsAppliedAfterSorting) {
    const fs::path folder = scratch / "many";
    fs::create_directories(folder);
    // Names run from f1000 to f1509. They have equal length, so byte order is also number order,
    // and with the folder below there are 511 entries, more than the largest limit.
    for (int i = 0; i < 510; ++i) write_file(folder / ("f" + std::to_string(1000 + i)), "");
    // Last by name but first as a folder: it would drop out of the shorter listings if the limit
    // cut before the sort.
    fs::create_directory(folder / "zz_last_by_name");

    // No limit means 200, a request above 500 is cut to 500, and 0 gives an empty listing instead
    // of the default.
    const std::pair<std::optional<std::uint64_t>, std::size_t> limits[] = {
        {std::nullopt, 200}, {1000, 500}, {500, 500}, {0, 0}, {3, 3}};
    for (const auto& [limit, expected] : limits) {
        const auto listing = list_directory(folder.string(), limit);
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->size(), expected) << (limit ? std::to_string(*limit) : "none");
        if (!listing->empty()) {
            EXPECT_EQ(listing->front().name, "zz_last_by_name") << "folders come first";
        }
    }
    const auto three = list_directory(folder.string(), 3);
    // The folder takes one of the three places, which leaves room for two files.
    EXPECT_EQ((*three)[1].name, "f1000");
    EXPECT_EQ((*three)[2].name, "f1001");
}

TEST_F(ProjectFilesTest, ListingErrors) {
    EXPECT_EQ(list_directory("", std::nullopt).error_text(), "Path does not exist: ");
    // Blanks are trimmed first, so the message ends after the colon just as for empty input.
    EXPECT_EQ(list_directory("   ", std::nullopt).error_text(), "Path does not exist: ");
    // "Projcts" is the first missing part, so the nearest existing folder is the root. The message
    // repeats the full path as given.
    const std::string typo = (root / "Projcts/app").string();
    EXPECT_EQ(list_directory(typo, std::nullopt).error_text(),
              "Path does not exist: " + typo + " (nearest existing folder: '" + root.string() +
                  "' -- check the remaining path for typos or extra spaces)");
    // A relative path gets the plain message without the hint about a nearest folder.
    EXPECT_EQ(list_directory("no/such/relative", std::nullopt).error_text(), "Path does not exist: no/such/relative");
    const std::string file = (root / "src/main.ts").string();
    EXPECT_EQ(list_directory(file, std::nullopt).error_text(), "Not a directory: " + file);
}

TEST(SanitizeRelativePath, PlainNamesOnly) {
    // Both kinds of slash separate names, and leading ones are dropped. A colon is refused in the
    // first name only, so "src/C:x" passes, and names that merely contain two dots, such as "..a",
    // are ordinary.
    const std::pair<const char*, const char*> accepted[] = {
        {"/src/main.ts", "src/main.ts"},
        {"\\\\server\\share\\x", "server/share/x"},
        {"./a/./b", "a/b"},
        {"a\\b//c\\", "a/b/c"},
        {"  a/b  ", "a/b"},
        {"src/C:x", "src/C:x"},
        {"..a/b..", "..a/b.."},
    };
    for (const auto& [input, expected] : accepted) {
        const auto relative = sanitize_relative_path(input);
        ASSERT_TRUE(relative) << input;
        EXPECT_EQ(relative->string(), expected) << input;
    }
    // "a/../b" is refused although it would stay inside: ".." is rejected as a name, not worked
    // out. Inputs such as "./" and a run of separators fail because no name is left.
    const std::string rejected[] = {"a/../b", "a\\..\\b", "..",    "../x", "C:x", "C:\\x",
                                    "c:",     "   ",      "/\\//", ".",    "./",  std::string("a\0b", 3)};
    for (const std::string& input : rejected)
        EXPECT_EQ(sanitize_relative_path(input).error_text(), "Invalid relative path") << input;
}

TEST_F(ProjectFilesTest, NothingReachesOutsideTheRoot) {
    struct Case {
        const char* relative;
        const char* read_error;  // nullptr: error text not checked beyond failing
        const char* write_error;
        const char* delete_error;
    };
    // "out/new/deeper.txt" does not exist, so reading and deleting fail or find nothing in their
    // own way, while a write must notice that the existing part, "out", already leads away. For
    // "dangling" the write reports a missing target instead of creating planted.txt through the
    // link.
    const Case cases[] = {
        {"../outside/secret.txt", "Invalid relative path", "Invalid relative path", "Invalid relative path"},
        {"a\\..\\..\\outside\\secret.txt", "Invalid relative path", "Invalid relative path", "Invalid relative path"},
        {"C:\\outside\\secret.txt", "Invalid relative path", "Invalid relative path", "Invalid relative path"},
        {"out/secret.txt", "Target path escapes workspace root", "Target path escapes workspace root",
         "Target path escapes workspace root"},
        {"out/new/deeper.txt", nullptr, "Target path escapes workspace root", nullptr},
        {"secret_link", "Target path escapes workspace root", "Target path escapes workspace root",
         "Target path escapes workspace root"},
        {"dangling", nullptr, "Invalid file path: No such file or directory (os error 2)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        const auto read = read_workspace_file(root.string(), c.relative);
        EXPECT_FALSE(read);
        if (c.read_error) {
            EXPECT_EQ(read.error_text(), c.read_error);
        }
        // skip_if_exists has to fail as well: secret.txt exists, so a skip decided before the path
        // check would answer with success.
        for (const char* mode : {"overwrite", "merge_html_body", "skip_if_exists"}) {
            const auto written = write_workspace_file(payload(c.relative, "<body>pwned</body>", mode));
            ASSERT_FALSE(written) << mode;
            EXPECT_EQ(written.error_text(), c.write_error) << mode;
        }
        const auto deleted = delete_workspace_file(root.string(), c.relative);
        if (c.delete_error) {
            EXPECT_EQ(deleted.error_text(), c.delete_error);
        } else {
            // An error and a plain false are both accepted, as neither removes anything.
            EXPECT_FALSE(deleted && *deleted) << "nothing deleted";
        }
    }
    EXPECT_EQ(read_file(secret), "secret");
    EXPECT_FALSE(fs::exists(outside / "planted.txt"));
    EXPECT_FALSE(fs::exists(outside / "new"));
    // Counting the entries also catches a stray file under a name not thought of above; the secret
    // is the one expected.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);

    // A leading separator makes a path relative to the root, never absolute.
    const auto rooted = write_workspace_file(payload("/etc/hostname", "inside"));
    ASSERT_TRUE(rooted) << rooted.error_text();
    // The leading slash is dropped, so the file lands in an "etc" folder below the root and the
    // system's own file is not involved.
    EXPECT_EQ(rooted->path, in_root("etc/hostname"));
    EXPECT_EQ(read_file(root / "etc/hostname"), "inside");
}

TEST_F(ProjectFilesTest, LinksThatStayInsideAreFollowed) {
    EXPECT_EQ(read_workspace_file(root.string(), "inside_link").value(), "main");
    const auto written = write_workspace_file(payload("inside_link", "rewritten"));
    ASSERT_TRUE(written) << written.error_text();
    // The answer names the path that was asked for, not the file the link leads to, though that
    // file receives the content.
    EXPECT_EQ(written->path, in_root("inside_link"));
    EXPECT_EQ(read_file(root / "src/main.ts"), "rewritten");
    // Deleting a link removes the link, never the file it leads to.
    EXPECT_TRUE(delete_workspace_file(root.string(), "inside_link").value());
    EXPECT_EQ(read_file(root / "src/main.ts"), "rewritten");
    // symlink_status looks at the link itself. Plain exists would also say no to a link that is
    // still there but leads nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "inside_link")));
    // Also through a folder link that stays inside.
    fs::create_directory_symlink("src", root / "src_link");
    fs::create_symlink("main.ts", root / "src/alias");
    // The folder part is resolved through src_link, but the last name is not, so the alias goes
    // and main.ts stays.
    EXPECT_TRUE(delete_workspace_file(root.string(), "src_link/alias").value());
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "src/alias")));
    EXPECT_EQ(read_file(root / "src/main.ts"), "rewritten");
}

TEST_F(ProjectFilesTest, WriteModes) {
    struct Case {
        const char* what;
        std::optional<std::string> mode;
        bool exists_before;
        std::string expected_text;
        bool merged;
        bool skipped;
    };
    const std::string old_page = "<html><body>old</body></html>";
    const std::string incoming = "<body>new</body>";
    // Modes match in any letter case but are not trimmed, so " skip_if_exists" is unknown, and an
    // unknown mode overwrites. Merging into a missing file stores the incoming text as it stands,
    // body tags included, and reports merged as false.
    const Case cases[] = {
        {"absent mode overwrites", std::nullopt, true, incoming, false, false},
        {"overwrite", "overwrite", true, incoming, false, false},
        {"unknown mode overwrites", "append", true, incoming, false, false},
        {"skip in capitals", "SKIP_IF_EXISTS", true, old_page, false, true},
        {"a blank before skip is another mode", " skip_if_exists", true, incoming, false, false},
        {"skip creates a missing file", "skip_if_exists", false, incoming, false, false},
        {"merge", "Merge_Html_Body", true, merge_html_body(old_page, incoming), true, false},
        {"merge creates a missing file unmerged", "merge_html_body", false, incoming, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder per case keeps the cases apart. Cases 5 and 7 start without their file, so
        // "pages/5" and "pages/7" must be made by the write itself.
        const std::string relative = "pages/" + std::to_string(n++) + "/index.html";
        if (c.exists_before) write_file(root / relative, old_page);
        const auto result = write_workspace_file(payload(relative, incoming, c.mode));
        ASSERT_TRUE(result) << result.error_text();
        // A merge counts as written too; a skip is the one outcome that reports written as false.
        EXPECT_EQ(
            to_compact_json(to_json(*result)),
            to_compact_json(Json{
                {"path", in_root(relative)}, {"written", !c.skipped}, {"merged", c.merged}, {"skipped", c.skipped}}));
        EXPECT_EQ(read_file(root / relative), c.expected_text);
    }
}

TEST_F(ProjectFilesTest, WriteEdgeCases) {
    fs::create_directories(root / "a_folder");
    // Skipping asks whether something exists at the path, not whether it is a file, so a folder is
    // enough. Without the mode the same target fails as a directory.
    const auto skipped_folder = write_workspace_file(payload("a_folder", "x", "skip_if_exists"));
    ASSERT_TRUE(skipped_folder) << skipped_folder.error_text();
    EXPECT_TRUE(skipped_folder->skipped);
    EXPECT_EQ(write_workspace_file(payload("a_folder", "x")).error_text(), os_error_text(EISDIR));

    // A file where a folder of the path belongs.
    EXPECT_EQ(write_workspace_file(payload("src/main.ts/child.txt", "x")).error_text(), os_error_text(ENOTDIR));

    // Blanks around the root are trimmed, and the reported path is built from the trimmed root.
    const auto blank_root = write_workspace_file({"  " + root.string() + "\t", "deep/er/file.txt", "x", std::nullopt});
    ASSERT_TRUE(blank_root) << blank_root.error_text();
    EXPECT_EQ(blank_root->path, in_root("deep/er/file.txt"));
    EXPECT_EQ(read_file(root / "deep/er/file.txt"), "x");

    // is_valid_project_root accepts a quoted root, but the write does not take the quotes off, so
    // the lookup fails with ENOENT.
    EXPECT_EQ(write_workspace_file({"\"" + root.string() + "\"", "f.txt", "x", std::nullopt}).error_text(),
              "Invalid workspace root: " + os_error_text(ENOENT));
    // A relative path, an empty one and a file get the bare message, with no system error after
    // it.
    for (const std::string& bad_root : {std::string("relative/root"), std::string(""), (root / "src/main.ts").string()})
        EXPECT_EQ(write_workspace_file({bad_root, "f.txt", "x", std::nullopt}).error_text(), "Invalid workspace root")
            << bad_root;
}

// Every entry below the root, links not followed.
std::set<std::string> entries_below(const fs::path& root) {
    std::set<std::string> found;
    // By default the iterator does not descend into linked folders, so "out" counts as one entry
    // and the outside files stay out of the set.
    for (const auto& entry : fs::recursive_directory_iterator(root)) found.insert(entry.path().string());
    return found;
}

TEST_F(ProjectFilesTest, AFailedWriteLeavesNoFolderItMade) {
    std::string deep;
    // 2100 times "a/" makes 4200 characters, beyond Linux's path limit of 4096. The 300-character
    // name below exceeds the usual 255 for a single name, though its path is short enough.
    for (int i = 0; i < 2100; ++i) deep += "a/";
    const std::string long_name(300, 'n');
    struct Case {
        std::string relative;
        std::string error;
    };
    // In the second row both "new" and "new/er" have to go again. In the third only "src/new" may
    // go, since "src" was there before the call.
    const Case cases[] = {
        {deep + "x.txt", "Invalid target directory: " + os_error_text(ENAMETOOLONG)},  // the path is too long
        {"new/er/" + long_name, os_error_text(ENAMETOOLONG)},                          // the file's own name is
        {"src/new/" + long_name, os_error_text(ENAMETOOLONG)},                         // below a folder that stays
    };
    // Taken once for the whole table, so the comparison shows folders left behind as well as
    // existing ones removed by mistake.
    const std::set<std::string> before = entries_below(root);
    for (const Case& c : cases) {
        // The trace shows 20 characters at most, as the first path is thousands long.
        EXPECT_EQ(write_workspace_file(payload(c.relative, "x")).error_text(), c.error) << c.relative.substr(0, 20);
        EXPECT_EQ(entries_below(root), before) << c.relative.substr(0, 20);
    }
    // A write that works keeps the folders it made.
    ASSERT_TRUE(write_workspace_file(payload("kept/er/file.txt", "x")).ok());
    EXPECT_EQ(read_file(root / "kept/er/file.txt"), "x");
}

TEST_F(ProjectFilesTest, NamedPipeAtTheTargetFailsInsteadOfWaiting) {
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    // Opening a pipe for writing waits until a reader comes, unless the open is non-blocking,
    // which gives ENXIO when there is none. No reader exists here, so a blocking open would hang
    // the test.
    for (const char* mode : {"overwrite", "merge_html_body"})
        EXPECT_EQ(write_workspace_file(payload("pipe", "x", mode)).error_text(), os_error_text(ENXIO)) << mode;
    // Reading accepts regular files only and reports a pipe as not found, as it does for a folder.
    EXPECT_EQ(read_workspace_file(root.string(), "pipe").error_text(), "File not found: " + in_root("pipe"));
}

TEST_F(ProjectFilesTest, ReadAndDelete) {
    EXPECT_EQ(read_workspace_file(root.string(), "src/main.ts").value(), "main");
    EXPECT_EQ(read_workspace_file(root.string(), "src").error_text(), "File not found: " + in_root("src"));
    EXPECT_EQ(read_workspace_file(root.string(), "nope.txt").error_text(), "File not found: " + in_root("nope.txt"));
    // In UTF-8 the byte 0xE9 starts a three-byte sequence, and nothing follows it here. The read
    // must fail instead of returning altered text.
    write_file(root / "latin1.txt", "caf\xE9");
    EXPECT_EQ(read_workspace_file(root.string(), "latin1.txt").error_text(), os_error_text(EILSEQ));

    // A missing file is no error when deleting: the call succeeds and answers false. A folder is
    // an error.
    EXPECT_FALSE(delete_workspace_file(root.string(), "nope.txt").value());
    EXPECT_EQ(delete_workspace_file(root.string(), "src").error_text(), "Refusing to delete a non-file workspace path");
    // Backslashes and a leading separator are accepted here too, since the path is cleaned to
    // "src/main.ts".
    EXPECT_TRUE(delete_workspace_file(root.string(), "\\src\\main.ts").value());
    EXPECT_FALSE(fs::exists(root / "src/main.ts"));
}

TEST(WriteWorkspaceFilePayloadDecoding, ObjectAndArrayForms) {
    // The object form goes by name, so the order is free, the unknown "extra" is ignored and the
    // mode may be left out.
    const auto full = decode_json<WriteWorkspaceFilePayload>(
        Json::parse(R"({"content":"c","relativePath":"r","workspaceRoot":"w","extra":1})"));
    ASSERT_TRUE(full) << full.error_text();
    EXPECT_EQ(full->workspace_root, "w");
    EXPECT_FALSE(full->merge_mode);
    // The array form goes by position and needs four elements, with null standing for no mode.
    EXPECT_EQ(decode_json<WriteWorkspaceFilePayload>(Json::parse(R"(["w","r","c",null])"))->relative_path, "r");
    EXPECT_EQ(decode_json<WriteWorkspaceFilePayload>(Json::parse(R"(["w","r","c","skip_if_exists"])"))->merge_mode,
              std::optional<std::string>("skip_if_exists"));

    // Three elements are refused although the missing one is the optional mode. A number is not
    // converted to a string.
    const std::pair<const char*, const char*> failures[] = {
        {R"({"workspaceRoot":"w","relativePath":"r"})", "missing field `content`"},
        {R"(["w","r","c"])", "invalid length 3, expected struct WriteWorkspaceFilePayload with 4 elements"},
        {R"({"workspaceRoot":"w","relativePath":"r","content":1})", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& [json, error] : failures)
        EXPECT_EQ(decode_json<WriteWorkspaceFilePayload>(Json::parse(json)).error_text(), error) << json;
    // A fifth element is refused, unlike an unknown key in the object form.
    EXPECT_FALSE(decode_json<WriteWorkspaceFilePayload>(Json::parse(R"(["w","r","c",null,5])")));
}

// The primitive under every confined access, with the kernel's resolution and with the walk that
// stands in for it on older kernels: a link anywhere on the path makes the open fail, so a link
// swapped in after the path checks cannot redirect the access.
TEST_F(ProjectFilesTest, OpenBeneathFollowsNoLink) {
    // O_PATH gives a handle that serves as a starting point for further opens but cannot read or
    // write by itself.
    const int root_fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root_fd, 0);
    // Takes over closing the descriptor, so it is released however the test ends; the calls below
    // just borrow root_fd.
    const platform::UniqueFd root_handle(root_fd);
    // The walk is asked for directly, so it is tested even where the kernel's resolution is
    // available.
    for (const BeneathResolution how : {BeneathResolution::kernel_or_walk, BeneathResolution::component_walk}) {
        SCOPED_TRACE(how == BeneathResolution::kernel_or_walk ? "kernel" : "walk");
        EXPECT_TRUE(open_beneath(root_fd, "src/main.ts", O_RDONLY, 0, how));
        EXPECT_TRUE(open_beneath(root_fd, ".", O_PATH | O_DIRECTORY, 0, how));
        EXPECT_TRUE(open_beneath(root_fd, "src", O_PATH | O_DIRECTORY, 0, how));
        EXPECT_EQ(open_beneath(root_fd, "out/secret.txt", O_RDONLY, 0, how).error_text(), os_error_text(ELOOP));
        // The link is refused as the last name too, not just on the way to a file.
        EXPECT_EQ(open_beneath(root_fd, "out", O_PATH | O_DIRECTORY, 0, how).error_text(), os_error_text(ELOOP));
        // O_TRUNC would empty the secret at the open itself, without a write. The read after the
        // loop would show it.
        EXPECT_EQ(open_beneath(root_fd, "secret_link", O_WRONLY | O_TRUNC, 0, how).error_text(), os_error_text(ELOOP));
        // A link that stays inside is refused as well. read_workspace_file does follow
        // inside_link, so its path has to be resolved before it reaches this call.
        EXPECT_EQ(open_beneath(root_fd, "inside_link", O_RDONLY, 0, how).error_text(), os_error_text(ELOOP));
        // O_CREAT with O_EXCL fails on a name that is taken, even by a link leading nowhere, so
        // the link must not be used to create the outside file.
        EXPECT_FALSE(open_beneath(root_fd, "dangling", O_WRONLY | O_CREAT | O_EXCL, 0666, how));
        // ".." gets EXDEV, the error for leaving the starting folder, which sets it apart from
        // ELOOP for a link.
        EXPECT_EQ(open_beneath(root_fd, "../outside/secret.txt", O_RDONLY, 0, how).error_text(), os_error_text(EXDEV));
        // An absolute path must not replace the starting folder, even though the file exists and
        // could be read.
        EXPECT_FALSE(open_beneath(root_fd, secret, O_RDONLY, 0, how));
    }
    EXPECT_EQ(read_file(secret), "secret");
    EXPECT_FALSE(fs::exists(outside / "planted.txt"));
}

// A folder of the path keeps trading places with a link that leads out while files are written and
// deleted through it: whichever the checks saw, the access itself never lands outside.
TEST_F(ProjectFilesTest, FolderSwappedForALinkDuringTheAccessNeverLeadsOut) {
    fs::create_directories(root / "swap");
    fs::create_directory_symlink(outside, root / "swap_link");
    // Something to lose outside: an overwrite or delete that followed the link would hit this
    // file, while planted.txt would show a creation.
    write_file(outside / "decoy.txt", "decoy");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // RENAME_EXCHANGE trades the two names in one step, so "swap" is at each moment either the
        // folder or the link. Two plain renames would leave gaps in which the name is missing.
        while (!stop.load())
            ::renameat2(AT_FDCWD, (root / "swap").c_str(), AT_FDCWD, (root / "swap_link").c_str(), RENAME_EXCHANGE);
    });
    // The results are dropped on purpose: a call may succeed or be refused, depending on what
    // "swap" is at that moment. What counts is the state outside afterwards.
    for (int i = 0; i < 3000; ++i) {
        (void)write_workspace_file(payload("swap/planted.txt", "x"));
        (void)write_workspace_file(payload("swap/decoy.txt", "overwritten"));
        (void)delete_workspace_file(root.string(), "swap/decoy.txt");
    }
    stop = true;
    // Joined before the checks, so nothing moves while they look, and before the locals the thread
    // refers to go away. A thread destroyed while joinable would end the program.
    swapper.join();
    EXPECT_FALSE(fs::exists(outside / "planted.txt"));
    EXPECT_EQ(read_file(outside / "decoy.txt"), "decoy");
}

// The root itself keeps trading places with a link that leads out while files are written into it:
// the root is opened once, refusing a link, and must be the folder its canonical path names, so
// nothing ever lands outside.
TEST_F(ProjectFilesTest, RootSwappedForALinkDuringWritesNeverLeadsOut) {
    const fs::path swapped = scratch / "swapped_root";
    fs::create_directories(swapped);
    const fs::path parked = scratch / "parked_link";
    // Two names for one trade: "swapped_root" starts as the real folder and "parked_link" as the
    // link leading out.
    fs::create_directory_symlink(outside, parked);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop.load()) ::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, parked.c_str(), RENAME_EXCHANGE);
    });
    int written = 0;
    for (int i = 0; i < 3000; ++i) {
        // A fresh name per round, so the number of files can be compared with the number of
        // successes.
        const std::string name = "planted-" + std::to_string(i) + ".txt";
        // ok() adds 1 for a write that reports success and 0 for a refusal.
        written += write_workspace_file({swapped.string(), name, "x", std::nullopt}).ok();
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << "only the secret";
    // After an odd number of trades the link sits at "swapped_root" and the real folder at
    // "parked_link", so the folder is looked up by what it is now.
    const fs::path real_root = fs::is_symlink(swapped) ? parked : swapped;
    // Equal counts mean that no success was reported for a file that is missing, and that no
    // refused write left a file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(real_root), fs::directory_iterator()), written);

    // A root that is a link when the call comes is refused with the system's text.
    EXPECT_EQ(write_workspace_file({(scratch / "out_link").string(), "f.txt", "x", std::nullopt}).error_text(),
              "Invalid workspace root");  // nothing there yet
    // This link leads to a usable root, and is_valid_project_root would accept a link to a folder.
    // The write still refuses it, as the root is opened without following links.
    fs::create_directory_symlink(root, scratch / "root_link");
    EXPECT_EQ(write_workspace_file({(scratch / "root_link").string(), "f.txt", "x", std::nullopt}).error_text(),
              "Invalid workspace root: " + os_error_text(ELOOP));
    // The refusal comes before anything is created in the folder behind the link.
    EXPECT_FALSE(fs::exists(root / "f.txt"));
}

}  // namespace
}  // namespace trevalune

/*
 * Checks a file that is read whole and replaced through a temporary file beside it. Reading
 * separates content, a missing file and an error; load adds a decoder, clears leftover temporaries
 * and sets an unusable file aside with a notice. Replacing creates missing folders, writes the
 * temporary and then commits it to the final name, and the tests make individual steps fail to see
 * what is left on disk. Temporary names carry the pid of the saving process, which is how a
 * leftover is told from a save in progress.
 */
#include "platform/stored_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include "test_support/files.h"
#include "test_support/gone_pid.h"
#include "test_support/scratch_dir.h"

namespace trevalune::platform {
namespace {
namespace fs = std::filesystem;
using testing::entries_of;
using testing::gone_pid;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Flattens the three possible results into one text, so that a table can compare them: an error,
// no file, or content that may be empty.
std::string outcome(const Result<std::optional<std::string>>& read) {
    if (!read) return "error: " + read.error_text();
    return read->has_value() ? "content: " + **read : "missing";
}

TEST(StoredFile, ReadTakesOnlyARegularFileAndNeverWaits) {
    ScratchDir scratch;
    write_file(scratch / "plain.json", "{}");
    // A plain file in the place of a folder: a path below it cannot exist, so it must read as
    // "missing" and not as an error.
    write_file(scratch / "a-file", "");
    ASSERT_EQ(::mkfifo((scratch / "pipe.json").c_str(), 0600), 0);
    fs::create_directories(scratch / "folder.json");
    // The link leads to a readable file, so the refusal can only be due to the link itself.
    fs::create_symlink(scratch / "plain.json", scratch / "link.json");
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"plain.json", "content: {}"},
        {"missing.json", "missing"},
        {"a-file/below.json", "missing"},
        {"pipe.json", "error: not a regular file"},  // opening it would wait for a writer
        {"folder.json", "error: not a regular file"},
        {"link.json", "error: Too many levels of symbolic links (os error 40)"},
    };
    for (const Case& c : cases) {
        // Watchdog: a read that waits for a peer would never come back.
        auto read = std::async(std::launch::async, [&] { return outcome(StoredFile(scratch / c.name).read()); });
        ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.name << " blocked";
        EXPECT_EQ(read.get(), c.expected) << c.name;
    }
}

TEST(StoredFile, LoadRemovesOnlyOurLeftoverTemporariesOfProcessesThatAreGone) {
    ScratchDir scratch;
    const std::string dead = std::to_string(gone_pid());
    // The temporary names here each miss one condition for removal: the process lives, the pid
    // part "12ab" is not a number, the name belongs to another file, or the leading dot is absent.
    const std::vector<std::string> kept = {
        ".store.json." + std::to_string(::getpid()) + ".tmp",   // this process may be saving
        ".store.json." + std::to_string(::getppid()) + ".tmp",  // a living process may be saving
        ".store.json.12ab.tmp",
        ".other.json." + dead + ".tmp",
        "store.json." + dead + ".tmp",
        "store.json",
    };
    for (const std::string& name : kept) write_file(scratch / name, "x");
    write_file(scratch / (".store.json." + dead + ".tmp"), "left by a killed save");
    // The name fits and the process is gone, but it is a folder, so it must survive.
    fs::create_directories(scratch / (".store.json." + std::to_string(gone_pid()) + ".tmp"));  // no file of ours

    // The decoder hands the text back unchanged, so the loaded value shows the content of
    // store.json.
    const auto loaded = StoredFile(scratch / "store.json").load<std::string>([](std::string_view text) {
        return Result<std::string>(std::string(text));
    });
    EXPECT_EQ(loaded.value, "x");
    const auto names = entries_of(scratch.path());
    EXPECT_EQ(std::count(names.begin(), names.end(), ".store.json." + dead + ".tmp"), 0);
    for (const std::string& name : kept) EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    // Six kept files and the folder make seven entries, so load left nothing new behind either.
    EXPECT_EQ(names.size(), kept.size() + 1);  // the folder stays
}

TEST(StoredFile, FailedReplaceRemovesTheFoldersItCreated) {
    ScratchDir scratch;
    fs::create_directories(scratch / "existing");
    // The temporary name (the file's name with a dot, a pid and ".tmp") is longer than a name may be.
    const fs::path target = scratch / "existing/new/deeper" / std::string(250, 'n');
    // The target's own name of 250 characters is within the limit of 255. The temporary adds two
    // dots, at least one digit and ".tmp", at least 257 in all, so the failure comes after the
    // folders are made.
    const auto written = StoredFile(target).replace("{}");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error_text(), "File name too long (os error 36)");
    // Both "new" and "deeper" are gone, while "existing", which was there before, stays.
    EXPECT_EQ(entries_of(scratch / "existing"), std::vector<std::string>{});

    // The same folders with a short name work, so the failed attempt left nothing in the way.
    ASSERT_TRUE(StoredFile(scratch / "existing/new/deeper/file.json").replace("{}"));
    EXPECT_EQ(read_file(scratch / "existing/new/deeper/file.json"), "{}");
}

TEST(StoredFile, ReplaceNeverWritesThroughALinkAtTheTemporaryName) {
    ScratchDir scratch;
    write_file(scratch / "outside", "untouched");
    const StoredFile file(scratch / "store.json");
    // The link is placed at the name the object itself reports, so the save is sure to meet it.
    fs::create_symlink(scratch / "outside", file.temporary_path());
    const auto written = file.replace("{}");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error_text(), "Too many levels of symbolic links (os error 40)");
    // Writing through the link would have changed this file outside the store.
    EXPECT_EQ(read_file(scratch / "outside"), "untouched");
    // The save stopped before the commit, so the final name was not created.
    EXPECT_FALSE(fs::exists(scratch / "store.json"));
}

TEST(StoredFile, AnUnusableFileIsKeptAsideAFolderLeftInPlace) {
    ScratchDir scratch;
    ASSERT_EQ(::mkfifo((scratch / "pipe.json").c_str(), 0600), 0);
    fs::create_directories(scratch / "folder.json");
    // This decoder would accept anything, so a missing value below comes from the read and not
    // from decoding.
    const auto decode = [](std::string_view) { return Result<int>(1); };
    const auto pipe = StoredFile(scratch / "pipe.json").load<int>(decode);
    EXPECT_FALSE(pipe.value);
    ASSERT_TRUE(pipe.notice);
    // The notice gives the file, the reason and the new place; the end of the new name is left
    // open here.
    EXPECT_NE(pipe.notice->find("pipe.json could not be used (not a regular file); kept aside as "), std::string::npos)
        << *pipe.notice;
    const auto folder = StoredFile(scratch / "folder.json").load<int>(decode);
    ASSERT_TRUE(folder.notice);
    EXPECT_NE(folder.notice->find("(not a regular file); a folder, left in place"), std::string::npos)
        << *folder.notice;
    const auto names = entries_of(scratch.path());
    // Two entries mean that the pipe was renamed, not copied or deleted. The checks by position
    // need the names in sorted order.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "folder.json");
    EXPECT_TRUE(names[1].starts_with("pipe.json.unreadable-")) << names[1];
}

// A file that holds a secret: its own temporary name, exactly 0600 whatever the umask and whatever
// a stale temporary file of this process had, and a text before each step's error.
TEST(StoredFile, OwnTemporaryNamePermissionsAndStepTexts) {
    ScratchDir scratch;
    // The settings are applied to a local object that is then returned, so the test works on one
    // fully set up StoredFile.
    const auto secret_file = [&] {
        StoredFile file(scratch / "config.yaml");
        file.temporary_name(".config.", ".yaml.tmp")
            .permissions(0600)
            .failure_prefixes({.create = "create: ", .write = "write: ", .commit = "commit: "});
        return file;
    };
    const StoredFile file = secret_file();
    // The pid goes between the two parts: process 4242 would use ".config.4242.yaml.tmp".
    const std::string own = ".config." + std::to_string(::getpid()) + ".yaml.tmp";
    EXPECT_EQ(file.temporary_path(), scratch / own);

    write_file(scratch / own, "stale");
    // Gives the stale file a wider mode than wanted; reusing it as it is would carry 0644 over to
    // the secret.
    ASSERT_EQ(::chmod((scratch / own).c_str(), 0644), 0);
    // With a umask of 0 nothing is masked off, so the final mode must come from the save itself.
    // The old umask is put back before the assertion, which could leave the test early.
    const mode_t umask_before = ::umask(0);
    const auto written = file.replace("key: 1\n");
    ::umask(umask_before);
    ASSERT_TRUE(written) << written.error_text();
    EXPECT_EQ(read_file(scratch / "config.yaml"), "key: 1\n");
    // The commit puts the temporary in place under the final name, so the mode given to the one
    // shows on the other.
    EXPECT_EQ(fs::status(scratch / "config.yaml").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    const std::string dead = std::to_string(gone_pid());
    write_file(scratch / (".config." + dead + ".yaml.tmp"), "left by a killed save");
    write_file(scratch / (".config." + dead + ".tmp"), "not of this naming");
    // Only the name with the full ending ".yaml.tmp" counts as a leftover of this file; the one
    // ending in a bare ".tmp" after the pid stays.
    EXPECT_EQ(file.remove_leftover_temporaries(), 1u);
    EXPECT_EQ(entries_of(scratch.path()), (std::vector<std::string>{".config." + dead + ".tmp", "config.yaml"}));

    // A folder with something in it cannot be cleared away like a stale file, so the save fails at
    // its first step and bears the "create: " prefix.
    fs::create_directories(scratch / own / "inside");
    EXPECT_EQ(file.replace("x").error_text(), "create: Is a directory (os error 21)");
    fs::remove_all(scratch / own);
    fs::remove(scratch / "config.yaml");
    // Now the temporary can be written, but a file cannot be renamed over a folder, so the error
    // comes from the commit.
    fs::create_directories(scratch / "config.yaml/inside");
    EXPECT_EQ(file.replace("x").error_text(), "commit: Is a directory (os error 21)");
    // A failed commit takes its temporary file away again, so no copy of the secret stays behind.
    EXPECT_FALSE(fs::exists(scratch / own));
}

}  // namespace
}  // namespace trevalune::platform

/*
 * Builds small project trees, copies them with copy_sandbox_tree and compares the result with what
 * is expected. snapshot turns a tree into a map of path to content and mode, so two trees are
 * compared in one step. The tests fix which names are skipped, which entries and sizes are
 * refused, and what the copy reports having counted. The target folder has to exist and hold none
 * of the files to come, so tests that copy more than once empty it first.
 */
#include "cli/sandbox_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "runtime/disk_accounting.h"
#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace trevalune::cli {
namespace {
namespace fs = std::filesystem;
using trevalune::testing::read_file;
using trevalune::testing::ScratchDir;
using trevalune::testing::write_file;

// Every entry below `root` with its content ("/" for a folder) and mode.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        // lstat looks at the entry itself, so a link is not followed. A pipe falls to "special"
        // below and is not opened, which could block.
        struct stat info {};
        ::lstat(it->path().c_str(), &info);
        const std::string content = S_ISDIR(info.st_mode)   ? "/"
                                    : S_ISREG(info.st_mode) ? read_file(it->path())
                                                            : "special";
        // The mode is printed in decimal: 420 is 0644 and 493 is 0755. 07777 keeps the set-id and
        // sticky bits in view.
        entries[relative] = content + " mode " + std::to_string(info.st_mode & 07777);
    }
    return entries;
}

// ftruncate sets the size without writing data, so large files cost next to no time or space. A
// failed ASSERT returns from this helper only, not from the test that called it.
void make_sized(const fs::path& path, std::uint64_t size) {
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

class SandboxCopyTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    const fs::path project = scratch / "project";
    const fs::path copy = scratch / "copy";

    void SetUp() override {
        fs::create_directories(project);
        fs::create_directories(copy);
    }
    Result<void> run() { return copy_sandbox_tree(project, copy); }
};

TEST_F(SandboxCopyTest, CopiesWhatChecksNeedAndSkipsTheRestUnopened) {
    write_file(project / "package.json", "{}");
    write_file(project / "src/index.ts", "code");
    write_file(project / "Build/kept.txt", "case-sensitive names");
    write_file(project / "distant/kept.txt", "only the exact name is skipped");
    fs::create_directories(project / "empty/inner");
    // Skipping goes by name below the top level too, as src/.cache shows, and covers files such as
    // .env as well as folders.
    for (const char* skipped : {".env", ".git/HEAD", ".next/x", "dist/a.js", "build/b", "target/c", "coverage/d",
                                "node_modules/e/index.js", "src/.cache/f"})
        write_file(project / skipped, "skipped");
    ASSERT_EQ(::mkfifo((project / "node_modules/a-pipe").c_str(), 0600), 0);  // inside a skipped folder: never seen
    write_file(project / "run.sh", "#!/bin/sh\n");
    ::chmod((project / "run.sh").c_str(), 04755);  // the set-id bit goes, the execute bits stay
    const auto before = snapshot(project);

    const auto copied = run();
    ASSERT_TRUE(copied) << copied.error_text();
    const auto result = snapshot(copy);
    // Empty folders are copied too. run.sh goes from 04755 to 0755, which is 493; the other modes
    // are what a umask of 022 gives.
    const std::map<std::string, std::string> expected = {
        {"Build", "/ mode 493"},         {"Build/kept.txt", "case-sensitive names mode 420"},
        {"distant", "/ mode 493"},       {"distant/kept.txt", "only the exact name is skipped mode 420"},
        {"empty", "/ mode 493"},         {"empty/inner", "/ mode 493"},
        {"package.json", "{} mode 420"}, {"run.sh", "#!/bin/sh\n mode 493"},
        {"src", "/ mode 493"},           {"src/index.ts", "code mode 420"},
    };
    EXPECT_EQ(result, expected);
    EXPECT_EQ(snapshot(project), before);  // the project is only read
}

// Files are written by several threads while the listing goes on: every one arrives whole, in its
// folder, and a file that cannot be written fails the copy with the system's text.
TEST_F(SandboxCopyTest, ManyFilesArriveWholeAndAWriteFailureEndsTheCopy) {
    // The 800 files run from 0 to 23,672 bytes, with sizes and letters that vary so a mix-up
    // between files shows.
    for (int folder = 0; folder < 20; ++folder)
        for (int file = 0; file < 40; ++file)
            write_file(
                project / ("d" + std::to_string(folder)) / ("f" + std::to_string(file)),
                std::string(static_cast<std::size_t>(folder * 977 + file * 131), static_cast<char>('a' + file % 26)));
    // The extra 5 bytes keep the size off round buffer boundaries, so a lost tail would show.
    make_sized(project / "d3/large.bin", 3 * 1024 * 1024 + 5);
    const auto copied = run();
    ASSERT_TRUE(copied) << copied.error_text();
    EXPECT_EQ(snapshot(copy), snapshot(project));

    fs::remove_all(copy);
    fs::create_directories(copy);
    // An existing target file is not overwritten: the copy stops with EEXIST, which is 17.
    write_file(copy / "taken", "already there");
    write_file(project / "taken", "new");
    EXPECT_EQ(run().error_text(), "File exists (os error 17)");
}

TEST_F(SandboxCopyTest, LimitsAndRefusals) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        std::string error;  // empty: copied
    };
    // Errors about a link or a large file name the path in the project, not in the copy.
    const std::string p = project.string();
    // Both limits are inclusive: six folders and 33,554,432 bytes pass, a seventh folder or one
    // byte more does not, even when the seventh is empty. Names differing only in case are fine in
    // separate folders. The pipe gives EINVAL, which is 22.
    const std::vector<Case> cases = {
        {"six folders deep", [](const fs::path& r) { write_file(r / "1/2/3/4/5/6/f", "x"); }, ""},
        {"seven folders deep", [](const fs::path& r) { fs::create_directories(r / "1/2/3/4/5/6/7"); },
         "Workspace sandbox exceeds the maximum directory depth"},
        {"Readme.md and README.md apart",
         [](const fs::path& r) {
             write_file(r / "a/Readme.md", "1");
             write_file(r / "b/README.md", "2");
         },
         ""},
        {"a file of exactly 32 MiB", [](const fs::path& r) { make_sized(r / "big.bin", kSandboxMaxFileBytes); }, ""},
        {"one byte more", [](const fs::path& r) { make_sized(r / "sub/big.bin", kSandboxMaxFileBytes + 1); },
         "Workspace sandbox rejects oversized file: " + p + "/sub/big.bin"},
        {"a link", [](const fs::path& r) { fs::create_symlink("/etc/hostname", r / "sub-link"); },
         "Workspace sandbox rejects link entry: " + p + "/sub-link"},
        {"a pipe fails at once", [](const fs::path& r) { ::mkfifo((r / "pipe").c_str(), 0600); },
         "Invalid argument (os error 22)"},
    };
    for (const Case& c : cases) {
        fs::remove_all(project);
        fs::remove_all(copy);
        fs::create_directories(project);
        fs::create_directories(copy);
        c.plant(project);
        const auto copied = run();
        if (c.error.empty())
            EXPECT_TRUE(copied) << c.what << ": " << copied.error_text();
        else
            EXPECT_EQ(copied.error_text(), c.error) << c.what;
    }
}

// A sandboxed check takes what the copy counted as the growth guard's baseline instead of walking
// the copy again: the count must be what the walk finds.
TEST_F(SandboxCopyTest, WhatTheCopyCountsIsWhatAWalkOfItFinds) {
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> trees = {
        {"nothing", [](const fs::path&) {}},
        {"folders only",
         [](const fs::path& r) { fs::create_directories(r / "a/b/c"), fs::create_directories(r / "d"); }},
        {"files of many sizes, some skipped",
         [](const fs::path& r) {
             write_file(r / "empty.txt", "");
             write_file(r / "src/a.ts", "a");
             for (int i = 0; i < 300; ++i) write_file(r / "src/many" / std::to_string(i), std::string(i, 'x'));
             make_sized(r / "deep/1/2/3/sparse.bin", 3 * 1024 * 1024 + 5);
             write_file(r / ".git/HEAD", "not copied");
             write_file(r / "node_modules/x/index.js", "not copied");
         }},
    };
    for (const auto& [what, plant] : trees) {
        fs::remove_all(project);
        fs::remove_all(copy);
        fs::create_directories(project);
        fs::create_directories(copy);
        plant(project);
        // The 99s must be overwritten, not added to: the empty tree has to end with 0 entries.
        SandboxCopyUsage usage{99, 99};
        const auto copied = copy_sandbox_tree(project, copy, &usage);
        ASSERT_TRUE(copied) << what << ": " << copied.error_text();
        const auto walked = runtime::directory_usage(copy);
        ASSERT_TRUE(walked) << what;
        EXPECT_EQ(usage.bytes, *walked) << what;
        // Folders count as entries but the root does not: "folders only" gives 4, for a, a/b,
        // a/b/c and d.
        EXPECT_EQ(usage.entries, snapshot(copy).size()) << what;
    }
}

TEST_F(SandboxCopyTest, CaseCollisionInOneFolder) {
    // Needs a file system that tells case apart; elsewhere the second write would replace the
    // first file.
    write_file(project / "docs/Readme.md", "1");
    write_file(project / "docs/README.md", "2");
    const std::string error = run().error_text();
    // The entry listed second is the one reported, and the listing order is up to the file system.
    // The path is relative to the project here.
    EXPECT_TRUE(error == "Workspace sandbox rejects a case-colliding entry: docs/README.md" ||
                error == "Workspace sandbox rejects a case-colliding entry: docs/Readme.md")
        << error;
}

// The listing goes on while files are still waiting to be copied: when an entry fails, the files
// listed before it are copied first, and one of them failing is the answer, as the earlier failure.
TEST_F(SandboxCopyTest, AFileThatFailsBeforeAFailingEntryIsTheAnswer) {
    write_file(project / "a", "1");
    write_file(project / "A", "2");  // the second of the two listed collides with the first
    std::string first_listed;
    DIR* listing = ::opendir(project.c_str());
    ASSERT_NE(listing, nullptr);
    // The copy is expected to list the folder in this same order, since nothing in it changes in
    // between.
    while (const dirent* entry = ::readdir(listing))
        if (first_listed.empty() && (entry->d_name == std::string("a") || entry->d_name == std::string("A")))
            first_listed = entry->d_name;
    ::closedir(listing);
    write_file(copy / first_listed, "already there");
    EXPECT_EQ(run().error_text(), "File exists (os error 17)");
}

TEST_F(SandboxCopyTest, FileCountLimit) {
    fs::create_directories(project / "many");
    // Exactly 10,000 files pass, and the folder many is not counted. They are empty, so the byte
    // limit plays no part.
    for (int i = 0; i < 10'000; ++i) {
        const int fd = ::open((project / "many" / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_TRUE(run());
    fs::remove_all(copy);
    fs::create_directories(copy);
    // The 10,001st file is empty too, so only the count can refuse it.
    write_file(project / "one-more", "");
    EXPECT_EQ(run().error_text(), "Workspace sandbox exceeds the 10,000-file or 256 MiB contract");
}

}  // namespace
}  // namespace trevalune::cli

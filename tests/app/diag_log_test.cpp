/*
 * Checks the diagnostic log on disk: the form of an entry, the rotation to a single older file,
 * writing from several threads, and the entries made for panics. The fixture points the runtime
 * root at a scratch directory through the environment, and the tests read back what diag_log and
 * log_panic left there. Rotation is decided by the size the file has before a write, so the tests
 * prepare files of an exact size first.
 */
#include "app/diag_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "app/panic.h"
#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace trevalune {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;

class DiagLogTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    ScopedEnv root{"CORVENTIS_TREVALUNE_RUNTIME_ROOT", (scratch / "rt").string()};
    fs::path log = scratch / "rt/logs/trevalune.log";
};

TEST_F(DiagLogTest, EntryFormatWithWindowsFileTimeStamp) {
    // The two clock readings bracket the stamp, so the test needs no fixed time.
    const auto before = file_time_intervals(std::chrono::system_clock::now());
    diag_log("run() start");
    diag_log("two\nlines");
    const auto after = file_time_intervals(std::chrono::system_clock::now());

    const std::string content = read_file(log);
    // regex_match must cover the whole file, so nothing but the two entries may be there. The
    // message's own line break is written as it is, which means one entry can span several lines.
    const std::regex entry(R"(\[SystemTime \{ intervals: (\d+) \}\] run\(\) start\n)"
                           R"(\[SystemTime \{ intervals: (\d+) \}\] two\nlines\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(content, match, entry)) << content;
    const auto stamp = std::stoll(match[1]);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

// The unit is 100 ns, so one second after the Unix epoch adds 10,000,000 to the count.
TEST(FileTime, CountsFrom1601) {
    EXPECT_EQ(file_time_intervals(std::chrono::system_clock::time_point{}), 116'444'736'000'000'000);
    EXPECT_EQ(file_time_intervals(std::chrono::system_clock::time_point{std::chrono::seconds(1)}),
              116'444'736'010'000'000);
}

TEST_F(DiagLogTest, RotatesOnlyPastTheLimit) {
    write_file(log, std::string(kLogRotationBytes, 'x'));
    write_file(scratch / "rt/logs/trevalune.log.1", "older generation");

    diag_log("at the limit");  // exactly 4 MiB before the write: no rotation
    EXPECT_GT(fs::file_size(log), kLogRotationBytes);
    EXPECT_EQ(read_file(scratch / "rt/logs/trevalune.log.1"), "older generation");

    diag_log("past the limit");  // larger than 4 MiB before the write: rotate first
    EXPECT_TRUE(read_file(scratch / "rt/logs/trevalune.log.1").ends_with("] at the limit\n"));
    const std::string fresh = read_file(log);
    EXPECT_TRUE(fresh.starts_with("[SystemTime { intervals: ")) << fresh;
    EXPECT_TRUE(fresh.ends_with("] past the limit\n"));
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), '\n'), 1);
}

TEST_F(DiagLogTest, ConcurrentWritersLoseNoGenerationAndNoEntry) {
    // One byte over the limit makes the first write rotate. If a second thread rotated as well,
    // the big file in trevalune.log.1 would be replaced by a small one, which the size check would
    // show.
    write_file(log, std::string(kLogRotationBytes + 1, 'x'));
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 50; ++i) diag_log("writer " + std::to_string(t) + " entry " + std::to_string(i));
        });
    for (auto& writer : writers) writer.join();
    // One rotation moved the big file aside; every entry is in the new file.
    EXPECT_EQ(fs::file_size(scratch / "rt/logs/trevalune.log.1"), kLogRotationBytes + 1);
    const std::string fresh = read_file(log);
    // Eight threads with 50 entries of one line give 400 line breaks.
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), '\n'), 400);
}

TEST_F(DiagLogTest, UnusableRuntimeAreaIsSilent) {
    // Overrides the fixture's root with a relative path, which must not be resolved against the
    // working directory.
    ScopedEnv relative("CORVENTIS_TREVALUNE_RUNTIME_ROOT", "not/absolute");
    diag_log("lost");  // must neither throw nor create anything
    EXPECT_FALSE(fs::exists("not/absolute"));
}

TEST_F(DiagLogTest, PanicEntryKeepsLineBreaksOfTheMessage) {
    // panic() throws, and the exception carries the place of the call, hence this source file's
    // name in the entry.
    try {
        panic("first line\nsecond line");
    } catch (...) {
        log_panic(describe_exception(std::current_exception()));
    }
    const std::string content = read_file(log);
    EXPECT_NE(content.find("] PANIC: panicked at "), std::string::npos) << content;
    EXPECT_NE(content.find("diag_log_test.cpp:"), std::string::npos) << content;
    EXPECT_TRUE(content.ends_with(":\nfirst line\nsecond line\n")) << content;
}

TEST_F(DiagLogTest, TerminateOnAnyThreadIsLoggedBeforeThePreviousHandler) {
    // The death test's statement runs in a child process, so the hook is not installed in the test
    // program itself. The exception leaves the thread uncaught, which ends in std::terminate; the
    // log entry survives on disk for the parent to read.
    EXPECT_DEATH(
        {
            install_panic_hook();
            std::thread([] { panic("reader thread fault"); }).join();
        },
        "");
    const std::string content = read_file(log);
    EXPECT_NE(content.find("PANIC: panicked at "), std::string::npos) << content;
    EXPECT_NE(content.find("reader thread fault"), std::string::npos) << content;
}

}  // namespace
}  // namespace trevalune

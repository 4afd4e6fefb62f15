#include "runtime/area_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "runtime/runtime_seams.h"
#include "runtime_area_fixture.h"

namespace trevalune::runtime {
namespace {
namespace fs = std::filesystem;
using namespace testing;

class AreaLockTest : public testing::RuntimeAreaTest {};

TEST_F(AreaLockTest, HoldsItsOwnerLinesAndReleasesOnDrop) {
    {
        const auto lock = lock_persistent_area("updates");
        ASSERT_TRUE(lock) << lock.error_text();
        EXPECT_EQ(lock->path(), root() / ".updates.lock");
        EXPECT_EQ(read_file(lock->path()), "pid=" + std::to_string(::getpid()) +
                                               "\nprocessIdentity=" + std::to_string(testing::own_identity()) + "\n");
        EXPECT_EQ(fs::status(lock->path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(entries_of(root()), std::vector<std::string>{});

    // Releasing a lock whose file someone already removed does nothing.
    auto lock = lock_persistent_area("updates");
    ASSERT_TRUE(lock);
    fs::remove(root() / ".updates.lock");
    write_file(root() / "unrelated", "x");
    { const auto gone = std::move(lock); }
    EXPECT_EQ(entries_of(root()), std::vector<std::string>{"unrelated"});
}

// Each content is planted as a lock of its own area, at 290 s and at 310 s of age; all cases wait
// at once, so the busy ones cost about two seconds together.
TEST_F(AreaLockTest, ReadingRulesTimesAges) {
    const std::string own = std::to_string(::getpid());
    const std::string own_id = std::to_string(testing::own_identity());
    const std::string dead = std::to_string(testing::reaped_pid());
    struct Case {
        const char* what;
        std::string content;
        bool live_owner;  // never broken; otherwise broken only when older than 300 s
    };
    const std::vector<Case> cases = {
        {"live pid, no identity", "pid=" + own + "\n", true},
        {"live pid, own identity", "pid=" + own + "\nprocessIdentity=" + own_id + "\n", true},
        {"dead pid with identity", "pid=" + dead + "\nprocessIdentity=" + own_id + "\n", false},
        {"pid 1, wrong identity", "pid=1\nprocessIdentity=1\n", false},
        {"empty", "", false},
        {"one plus sign", "pid=+1\n", true},
        {"leading space", "pid= 1\n", false},
        {"minus sign", "pid=-1\n", false},
        {"empty pid", "pid=\n", false},
        {"first pid line decides", "pid=x\npid=1\n", false},
        {"CR before LF dropped", "pid=1\r\n", true},
        {"not UTF-8", "pid=1\n\xff\n", false},
    };
    struct Planted {
        std::string what;
        std::string area;
        bool expect_taken;
    };
    std::vector<Planted> planted;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (const int age : {290, 310}) {
            const std::string area = "case" + std::to_string(i) + "-" + std::to_string(age);
            const fs::path lock = root() / ("." + area + ".lock");
            write_file(lock, cases[i].content);
            testing::set_age(lock, age);
            planted.push_back({std::string(cases[i].what) + " at " + std::to_string(age) + " s", area,
                               !cases[i].live_owner && age > 300});
        }
    }
    std::vector<std::future<Result<AreaLock>>> waiting;
    for (const Planted& p : planted)
        waiting.push_back(std::async(std::launch::async, [area = p.area] { return lock_persistent_area(area); }));
    for (std::size_t i = 0; i < planted.size(); ++i) {
        const Result<AreaLock> got = waiting[i].get();
        if (planted[i].expect_taken) {
            EXPECT_TRUE(got) << planted[i].what << ": " << got.error_text();
        } else {
            ASSERT_FALSE(got) << planted[i].what;
            EXPECT_EQ(got.error_text(), "Trevalune runtime area is busy") << planted[i].what;
        }
    }
}

// Under heavy contention a waiter may give up busy (after its 100 attempts); what must never
// happen is an increment lost between two holders.
TEST_F(AreaLockTest, ThreadsAndProcessesIncrementingOneCounterLoseNothing) {
    const fs::path counter = scratch / "counter";
    write_file(counter, "0");
    constexpr int kRounds = 30;
    const auto increment = [&] {
        int done = 0;
        for (int i = 0; i < kRounds; ++i) {
            const auto lock = lock_persistent_area("run-allocation");
            if (!lock) {
                EXPECT_EQ(lock.error_text(), "Trevalune runtime area is busy");
                continue;
            }
            const int value = std::stoi(read_file(counter));
            write_file(counter, std::to_string(value + 1));
            ++done;
        }
        return done;
    };
    // Processes first, before this one has threads of its own to fork with; each reports its
    // count through its exit status.
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(increment());
        children.push_back(child);
    }
    std::vector<std::future<int>> threads;
    for (int t = 0; t < 8; ++t) threads.push_back(std::async(std::launch::async, increment));
    int total = 0;
    for (auto& thread : threads) total += thread.get();
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        total += WEXITSTATUS(status);
    }
    EXPECT_GT(total, 0);
    EXPECT_EQ(read_file(counter), std::to_string(total));
    EXPECT_FALSE(fs::exists(root() / ".run-allocation.lock"));
}

// A rival waiter breaks the stale lock and takes the area between this waiter's judging and its
// breaking: the rival's lock survives, and this waiter ends busy.
TEST_F(AreaLockTest, RivalBetweenJudgingAndBreakingKeepsItsLock) {
    const fs::path lock = root() / ".updates.lock";
    write_file(lock, "pid=" + std::to_string(testing::reaped_pid()) + "\nprocessIdentity=1\n");
    testing::set_age(lock, 400);

    std::optional<Result<AreaLock>> rival;
    bool rival_started = false;
    RuntimeSeams seams = default_runtime_seams();
    seams.before_breaking_stale_lock = [&] {
        if (std::exchange(rival_started, true)) return;  // the rival's own judging goes straight on
        rival.emplace(lock_persistent_area("updates"));
    };
    const ScopedRuntimeSeams scoped(std::move(seams));
    const auto mine = lock_persistent_area("updates");
    ASSERT_TRUE(rival && *rival) << (rival ? rival->error_text() : "no rival");
    ASSERT_FALSE(mine);
    EXPECT_EQ(mine.error_text(), "Trevalune runtime area is busy");
    EXPECT_EQ(read_file(lock), "pid=" + std::to_string(::getpid()) +
                                   "\nprocessIdentity=" + std::to_string(testing::own_identity()) + "\n");
    EXPECT_EQ(entries_of(root()), std::vector<std::string>{".updates.lock"});  // no break file left
}

TEST_F(AreaLockTest, FailuresLeaveNoLockFile) {
    // A folder where the lock file belongs cannot be created over, nor judged stale by its content.
    fs::create_directories(root() / ".blocked.lock");
    EXPECT_EQ(lock_persistent_area("blocked").error_text(), "Trevalune runtime area is busy");

    ::setenv("CORVENTIS_TREVALUNE_RUNTIME_ROOT", "relative", 1);
    EXPECT_EQ(lock_persistent_area("updates").error_text(), "Trevalune runtime root must be an absolute per-user path");
    ::setenv("CORVENTIS_TREVALUNE_RUNTIME_ROOT", root().c_str(), 1);

    RuntimeSeams seams = default_runtime_seams();
    seams.process_start_time = [](std::uint32_t) { return std::optional<std::uint64_t>(); };
    const ScopedRuntimeSeams scoped(std::move(seams));
    EXPECT_EQ(lock_persistent_area("updates").error_text(), "Could not establish the Trevalune runtime lock identity");
    EXPECT_EQ(entries_of(root()), std::vector<std::string>{".blocked.lock"});
}

}  // namespace
}  // namespace trevalune::runtime

/*
 * Checks how the owner of a lease is judged alive: a pid counts only together with the start time
 * recorded for it, because the kernel hands pids out again. Real processes cover the ordinary
 * cases, and replaced seams cover an entry that opens but yields no start time.
 */
#include "runtime/process_identity.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "runtime/runtime_seams.h"
#include "runtime_area_fixture.h"

namespace trevalune::runtime {
namespace {
namespace fs = std::filesystem;
using testing::own_identity;
using testing::own_pid;
using testing::reaped_pid;

TEST(ProcessIdentity, IsTheStartTimeOfTheProcessInstance) {
    const auto own = process_identity(own_pid());
    ASSERT_TRUE(own);
    EXPECT_EQ(process_identity(own_pid()), own);  // the same instance reads the same every time
    // A child started later has a later (or, within one clock tick, equal) start time.
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    // Read while the child is paused; once it has been reaped there is no identity left to read.
    const auto child_identity = process_identity(static_cast<std::uint32_t>(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child is already killed and reaped here, so a failure leaves no paused process behind.
    ASSERT_TRUE(child_identity);
    EXPECT_GE(*child_identity, *own);
}

TEST(ProcessIdentity, LivenessTable) {
    const std::uint64_t identity = own_identity();
    const std::uint32_t dead = reaped_pid();
    struct Case {
        const char* what;
        std::uint32_t pid;
        std::uint64_t recorded;
        bool alive;
    };
    const Case cases[] = {
        {"self, own identity", own_pid(), identity, true},
        {"self, another identity (a recycled pid)", own_pid(), identity + 1, false},
        {"reaped child", dead, identity, false},
        {"pid 0", 0, 0, false},
        {"pid 2^31, beyond the kernel's range", 2147483648u, identity, false},
        {"largest pid value", UINT32_MAX, identity, false},
    };
    for (const Case& c : cases) EXPECT_EQ(lease_owner_is_alive(c.pid, c.recorded), c.alive) << c.what;
    EXPECT_FALSE(process_identity(0));
    EXPECT_FALSE(process_identity(dead));
    EXPECT_FALSE(process_entry_opens(0));
    // Pid 1 exists for as long as the system runs, so it serves as a process that is sure to be
    // there.
    EXPECT_TRUE(process_entry_opens(1));
}

TEST(ProcessIdentity, UnreadableStartTimeOfAnOpenEntryCountsAsAlive) {
    RuntimeSeams seams = default_runtime_seams();
    seams.process_start_time = [](std::uint32_t) { return std::optional<std::uint64_t>(); };
    seams.process_entry_opens = [](std::uint32_t pid) { return pid == 77; };
    const ScopedRuntimeSeams scoped(std::move(seams));
    EXPECT_FALSE(process_identity(77));
    // Doubt favours the owner: the entry of 77 opens, so it counts as alive whatever identity was
    // recorded. 78 has no entry and is dead.
    EXPECT_TRUE(lease_owner_is_alive(77, 12345));
    EXPECT_FALSE(lease_owner_is_alive(78, 12345));
}

}  // namespace
}  // namespace trevalune::runtime

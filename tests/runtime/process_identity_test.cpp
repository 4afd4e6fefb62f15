#include "runtime/process_identity.h"

#include <gtest/gtest.h>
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

TEST(ProcessIdentity, StartTimeIsFieldTwentyTwoAfterTheLastParenthesis) {
    // The command name holds ") (" and blanks: only the last ')' ends it.
    const std::string fields = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654321 23 24\n";
    EXPECT_EQ(start_time_from_stat("42 (evil) (name x) 1)" + fields), 987654321u);
    EXPECT_EQ(start_time_from_stat("42 (sh)" + fields), 987654321u);
    EXPECT_FALSE(start_time_from_stat("42 (sh) S 1 2 3"));  // cut short
    EXPECT_FALSE(start_time_from_stat("42 sh S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19"));
    EXPECT_FALSE(start_time_from_stat("42 (sh) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 -5 1"));

    const auto own = process_identity(own_pid());
    ASSERT_TRUE(own);
    EXPECT_EQ(process_identity(own_pid()), own);  // the same instance reads the same every time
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
    EXPECT_TRUE(process_entry_opens(1));
}

TEST(ProcessIdentity, UnreadableStartTimeOfAnOpenEntryCountsAsAlive) {
    RuntimeSeams seams = default_runtime_seams();
    seams.read_process_stat = [](std::uint32_t pid) -> std::optional<std::string> {
        if (pid == 77) return std::string("77 (garbled");
        return std::nullopt;
    };
    const ScopedRuntimeSeams scoped(std::move(seams));
    EXPECT_FALSE(process_identity(77));
    EXPECT_TRUE(lease_owner_is_alive(77, 12345));
    EXPECT_FALSE(lease_owner_is_alive(78, 12345));
}

}  // namespace
}  // namespace trevalune::runtime

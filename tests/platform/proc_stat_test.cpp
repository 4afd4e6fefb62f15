/*
 * Checks the parsing of Linux process stat lines, first on made-up text and then on living
 * processes, and the search for a process's descendants. The text tests centre on the command
 * name, which may itself hold spaces and parentheses, so fields are counted from the last closing
 * one. The process tests fork children that only pause, then kill and reap them.
 */
#include "platform/proc_stat.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/process_tree.h"
#include "test_support/poll_until.h"

namespace trevalune::platform {
namespace {

TEST(ProcessTree, ParentPidIsReadAfterTheLastParenthesis) {
    EXPECT_EQ(parent_pid_from_stat("123 (sh) S 45 123 123 0"), 45);
    // Counting from the first parenthesis would meet "(b)" where the state belongs; from the last
    // one, R is the state and 99 the parent.
    EXPECT_EQ(parent_pid_from_stat("7 (a) (b) R 99 7 7"), 99);
    EXPECT_EQ(parent_pid_from_stat("8 (x) Z 1"), 1);
    EXPECT_EQ(parent_pid_from_stat("garbage"), std::nullopt);
    // The line ends before the parent field, which gives no value rather than 0.
    EXPECT_EQ(parent_pid_from_stat("9 (x) S"), std::nullopt);
}

TEST(ProcStat, StartTimeIsFieldTwentyTwoCountedAfterTheLastParenthesis) {
    // Fields 3..21, then 22 = 777, then the rest of a real line.
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 777 19 20\n";
    struct Case {
        std::string stat;
        std::optional<std::uint64_t> start_time;
    };
    // The start time is unsigned: "-5" must be refused, not wrapped round to a huge number.
    const Case cases[] = {
        {"42 (sh)" + tail, 777},
        {"42 (a) S 9 (b)" + tail, 777},  // a name that looks like fields, parentheses and all
        {"42 (tab\tand ) space)" + tail, 777},
        {"42 (sh) S 1 2 3", std::nullopt},  // cut short
        {"42 (sh) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 -5 1", std::nullopt},
        {"no parenthesis S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 777", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_proc_stat(c.stat);
        EXPECT_EQ(parsed ? std::optional(parsed->start_time) : std::nullopt, c.start_time) << c.stat;
        // The parent also exposes a wrong starting point: read from its first parenthesis, "42 (a)
        // S 9 (b)" would give 9.
        if (parsed) {
            EXPECT_EQ(parsed->state, 'S');
            EXPECT_EQ(parsed->parent_pid, 1);
        }
    }
}

TEST(ProcStat, ReadsALivingProcessAndNothingOnceItIsGone) {
    const auto self = read_proc_stat(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->parent_pid, ::getppid());
    // The process is running while it reads its own entry.
    EXPECT_EQ(self->state, 'R');

    // The child pauses so that its entry stays there to be read until it is killed.
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    const auto running = read_proc_stat(child);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->parent_pid, ::getpid());
    EXPECT_GE(running->start_time, self->start_time);  // started later, in ticks after boot
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // A killed child keeps its entry as a zombie until it is waited for, so this holds only after
    // the waitpid above.
    EXPECT_FALSE(read_proc_stat(child));
    EXPECT_FALSE(read_proc_stat(0));
}

TEST(ProcessTree, FindsChildrenAndGrandchildren) {
    const pid_t child = ::fork();
    if (child == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::pause();
            ::_exit(0);
        }
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    std::vector<pid_t> found;
    // The fork returns here before the child has necessarily made its own child, so the search is
    // repeated until both show up.
    EXPECT_TRUE(trevalune::testing::poll_until([&] {
        found = process_descendants(::getpid());
        return found.size() >= 2;
    }));
    EXPECT_NE(std::find(found.begin(), found.end(), child), found.end());
    const auto below_child = process_descendants(child);
    // Exactly one is required before front() is used as a pid to kill. The list is taken while the
    // child lives: once it is dead, the grandchild gets another parent and is no longer found
    // below it.
    ASSERT_EQ(below_child.size(), 1u);
    ::kill(below_child.front(), SIGKILL);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace trevalune::platform

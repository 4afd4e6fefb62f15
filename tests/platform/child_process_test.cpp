/*
 * Starts real children with ChildProcess::spawn_piped and checks what they inherit, how they end
 * and which error a failed start gives. A ChildCommand goes in; the test's ends of the pipes and
 * the process owner come out. The tests read the pipes first and then reap, which gives the exit
 * code or the signal. Two tests change limits or signal settings of the whole test process and put
 * them back, because later tests share them.
 */
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <sstream>

#include "platform/descriptor_limit.h"
#include "platform/fd_io.h"
#include "platform/proc_stat.h"
#include "test_support/poll_until.h"
#include "test_support/scratch_dir.h"

namespace trevalune::platform {
namespace {
using testing::poll_until;
using testing::ScratchDir;

// Here the argument list does include argv[0], hence the second "sh". The program has no slash, so
// it must be found through PATH.
ChildCommand shell_script(std::string script) {
    return ChildCommand{"sh", {"sh", "-c", std::move(script)}, process_environment(), {}};
}

// Returns only when the last holder of the write end has closed it, so a child that still waits
// for input must have that closed first. A read error becomes part of the text and shows up in the
// failed comparison.
std::string read_to_end(UniqueFd& fd) {
    auto text = read_all(fd.get());
    return text ? *text : "(read failed: " + text.error_text() + ")";
}

// A killed descendant whose parent is dead passes to another process and stays a zombie until that
// one reaps it. The test can't reap it, so a zombie counts as ended.
bool gone_or_zombie(pid_t pid) {
    const auto stat = read_proc_stat(pid);
    return !stat || stat->state == 'Z';
}

TEST(ChildProcess, PipedPlanCarriesInputOutputErrorsAndTheExitCode) {
    ChildCommand command = shell_script("read line; echo \"out:$line:$(pwd -P)\"; echo err >&2; exit 3");
    ScratchDir scratch;
    // The missing first folder is passed over and the child starts in the second. pwd -P resolves
    // symbolic links, so the comparison needs a scratch path without any.
    command.directories = {(scratch / "missing").string(), scratch.path().string()};
    auto piped = ChildProcess::spawn_piped(command);
    ASSERT_TRUE(piped.ok()) << piped.error_text();
    ASSERT_TRUE(write_all(piped->input.get(), "hello\n").ok());
    piped->input.reset();
    // Reading one pipe to its end before the other works because the stderr text is tiny. A child
    // that filled the stderr pipe would block while the test still waited on stdout.
    EXPECT_EQ(read_to_end(piped->output), "out:hello:" + scratch.path().string() + "\n");
    EXPECT_EQ(read_to_end(piped->errors), "err\n");
    const ExitStatus status = piped->process->reap();
    EXPECT_EQ(status.code, 3);
    EXPECT_EQ(status.signal, std::nullopt);
    EXPECT_EQ(piped->process->try_reap()->code, 3);  // reaped once, the status kept
}

TEST(ChildProcess, GetsTheDescriptorLimitTheProgramStartedWith) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max == RLIM_INFINITY || before.rlim_max < 64) GTEST_SKIP() << "no finite hard limit to raise to";
    // Started one below the hard limit, as a usual soft limit lies below it.
    rlimit started = before;
    // Must come before the raise, as this is the value the child should get back. With a hard
    // limit of 4096 the soft one goes to 4095, is raised to 4096 here, and the child prints 4095
    // and 4096.
    started.rlim_cur = before.rlim_max - 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &started), 0);

    raise_descriptor_limit();
    rlimit raised{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
    EXPECT_EQ(raised.rlim_cur, before.rlim_max);
    auto piped = ChildProcess::spawn_piped(shell_script("ulimit -Sn; ulimit -Hn"));
    ASSERT_TRUE(piped.ok()) << piped.error_text();
    EXPECT_EQ(read_to_end(piped->output),
              std::to_string(started.rlim_cur) + "\n" + std::to_string(before.rlim_max) + "\n");
    EXPECT_EQ(piped->process->reap().code, 0);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
}

// cat meets the end of input at once and prints nothing, so only the link's target is left. There
// is no pipe to write to, hence the invalid input descriptor.
TEST(ChildProcess, StandardInputCanBeTheNullDevice) {
    auto piped =
        ChildProcess::spawn_piped(shell_script("cat; readlink /proc/self/fd/0"), ChildProcess::StandardInput::null);
    ASSERT_TRUE(piped.ok()) << piped.error_text();
    EXPECT_FALSE(piped->input.valid());
    EXPECT_EQ(read_to_end(piped->output), "/dev/null\n");
    EXPECT_EQ(piped->process->reap().code, 0);
}

TEST(ChildProcess, WhatCannotStartGivesTheSystemsErrorAndLeavesNothingRunning) {
    ScratchDir scratch;
    struct Case {
        ChildCommand command;
        std::string error;
    };
    ChildCommand no_directory = shell_script("exit 0");
    no_directory.directories = {(scratch / "missing").string()};
    no_directory.no_directory = ChildCommand::NoDirectory::fail;
    // Errors come from spawn_piped itself, not as a child's exit code. The NUL case needs the
    // explicit length 3, or the string would stop at "a". Such an argument, and a variable name
    // that is empty or holds "=", can't be passed on intact, so they are refused.
    const Case cases[] = {
        {{"/nonexistent/program", {"x"}, {}, {}}, "No such file or directory (os error 2)"},
        {{"trevalune-no-such-program", {"x"}, {{"PATH", "/usr/bin"}}, {}}, "No such file or directory (os error 2)"},
        {{scratch.path().string(), {"x"}, {}, {}}, "Permission denied (os error 13)"},
        {no_directory, "No such file or directory (os error 2)"},
        {{"/bin/sh", {std::string("a\0b", 3)}, {}, {}}, "Invalid argument (os error 22)"},
        {{"/bin/sh", {"sh"}, {{"A=B", "c"}}, {}}, "Invalid argument (os error 22)"},
        {{"/bin/sh", {"sh"}, {{"", "c"}}, {}}, "Invalid argument (os error 22)"},
    };
    for (const Case& c : cases) {
        const auto piped = ChildProcess::spawn_piped(c.command);
        ASSERT_FALSE(piped.ok()) << c.command.program;
        EXPECT_EQ(piped.error_text(), c.error) << c.command.program;
    }
}

TEST(ChildProcess, SignalsBlockedOrIgnoredHereAreResetInTheChild) {
    // An ignored SIGTERM and a blocked SIGUSR1 in this process must not reach the child.
    struct sigaction ignore {
    }, previous{};
    // Ignored signals and the blocked mask both survive exec, so without a reset the child would
    // start with them. The old settings return right after the spawn, before an ASSERT can leave
    // the test.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &previous);
    sigset_t usr1, old_mask;
    ::sigemptyset(&usr1);
    ::sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
    auto piped = ChildProcess::spawn_piped(shell_script("grep -E '^Sig(Blk|Ign)' /proc/self/status"));
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGTERM, &previous, nullptr);
    ASSERT_TRUE(piped.ok()) << piped.error_text();
    // grep's own state: nothing blocked, nothing ignored.
    EXPECT_EQ(read_to_end(piped->output), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
    EXPECT_EQ(piped->process->reap().code, 0);
}

TEST(ChildProcess, KillTreeEndsTheGroupAndDescendantsInSessionsOfTheirOwn) {
    // Without job control the background children share the script's group, so `setsid` does
    // not fork and $! names the process that runs sleep.
    auto piped =
        ChildProcess::spawn_piped(shell_script("sleep 1000 & echo $!; setsid sleep 1001 & echo $!; echo ready; wait"));
    ASSERT_TRUE(piped.ok()) << piped.error_text();
    std::string text;
    char buffer[256];
    // Reads up to the marker, not to the end: both sleeps hold the pipe open. A read may bring
    // only part of the text, so the pieces are gathered.
    while (text.find("ready\n") == std::string::npos) {
        const ssize_t got = ::read(piped->output.get(), buffer, sizeof buffer);
        ASSERT_GT(got, 0) << text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    std::istringstream lines(text);
    pid_t job = 0, detached = 0;
    lines >> job >> detached;
    ASSERT_TRUE(job > 0 && detached > 0) << text;
    // setsid puts the second sleep in a group of its own, where a signal to the script's group
    // can't reach it. Its parent link still ties it to the script, which stays alive in wait, so
    // that link must be in place before the kill.
    ASSERT_TRUE(poll_until([&] {
        const auto stat = read_proc_stat(detached);
        return stat && stat->parent_pid == piped->process->pid();
    }));

    piped->process->kill_tree();
    EXPECT_EQ(piped->process->reap().signal, SIGKILL);
    for (const pid_t orphan : {job, detached})
        EXPECT_TRUE(poll_until([&] { return gone_or_zombie(orphan); })) << "descendant " << orphan << " still running";
}

TEST(ChildProcess, DroppingTheOwnerKillsAndReaps) {
    pid_t pid = 0;
    {
        // exec makes the sleep take over the shell's pid, so the pid looked up later is that of
        // the only process started.
        auto piped = ChildProcess::spawn_piped(shell_script("exec sleep 1000"));
        ASSERT_TRUE(piped.ok()) << piped.error_text();
        pid = piped->process->pid();
        EXPECT_FALSE(piped->process->try_reap());  // still running
    }
    // Reaped by the owner: not even a zombie is left.
    EXPECT_FALSE(read_proc_stat(pid));
}

}  // namespace
}  // namespace trevalune::platform

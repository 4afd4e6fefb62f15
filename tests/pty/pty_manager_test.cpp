/*
 * Runs real shells through the PTY manager and checks what they print, which events the page would
 * get and what remains in the system afterwards. A test usually spawns a script, waits for a
 * marker such as READY that shows how far the shell has got, acts through the manager, then waits
 * for the exit event before comparing output. The fixture's manager and shell are shared by the
 * helpers: events are handled while the test waits, so a check made without waiting can miss
 * output that is still on its way. Process and descriptor checks read /proc, which ties them to
 * Linux.
 */
#include "pty/pty_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>

#include "pty/pty_test_support.h"
#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace trevalune {
namespace {
namespace fs = std::filesystem;
using testing::poll_until;
using testing::process_state;
using testing::PtyTest;
using testing::read_file;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;

// The number after `label=` in `text`, once the shell has printed it.
std::optional<pid_t> printed_pid(const std::string& text, const std::string& label) {
    std::smatch match;
    // Digits are required right after the equals sign because an interactive terminal also echoes
    // the typed command: the echoed "SHELL=$$" does not match, while the printed "SHELL=4711"
    // gives 4711.
    if (!std::regex_search(text, match, std::regex(label + "=([0-9]+)"))) return std::nullopt;
    return static_cast<pid_t>(std::stol(match[1]));
}

using PtyManagerTest = PtyTest;

// Rows and columns are raised to their minimum independently, and a value at or above it passes
// unchanged. The sizes are given as columns then rows, but `stty size` prints rows first, so 31
// columns by 3 rows comes back as "4 31".
TEST_F(PtyManagerTest, TerminalSizeIsClampedToFourRowsAndThirtyColumns) {
    struct Case {
        std::uint16_t cols, rows;
        std::string stty;
    };
    for (const Case& c : {Case{0, 0, "4 30"}, Case{31, 3, "4 31"}, Case{29, 5, "5 30"}, Case{132, 43, "43 132"}}) {
        PtySpawnOptions options;
        options.cols = c.cols;
        options.rows = c.rows;
        options.shell = "/bin/sh";
        options.args = std::vector<std::string>{"-c", "stty size"};
        const std::string id = spawn(options);
        ASSERT_TRUE(wait_for_exit(id));
        // The terminal's output processing turns the newline of `stty` into "\r\n". The whole
        // output is compared, so anything else the session printed would fail here.
        EXPECT_EQ(events(id).output(), c.stty + "\r\n") << c.cols << " x " << c.rows;
    }
}

TEST_F(PtyManagerTest, ResizeIsClampedAndSeenByTheShell) {
    // Each `read line` holds the shell until the test has resized the terminal, so the following
    // `stty size` sees the new size. Echo is off to keep the test's own keystrokes out of the
    // exact comparison at the end.
    const std::string id = spawn_script("stty -echo; printf READY; read line; stty size; read line; stty size");
    ASSERT_TRUE(wait_for_output(id, "READY"));
    ASSERT_TRUE(manager.resize(id, 10, 2).ok());
    ASSERT_TRUE(manager.write(id, "\r").ok());
    // The first answer must be in before the second resize. Otherwise the first `stty size` could
    // run late and already report 40 by 100.
    ASSERT_TRUE(wait_for_output(id, "4 30"));
    ASSERT_TRUE(manager.resize(id, 100, 40).ok());
    ASSERT_TRUE(manager.write(id, "\r").ok());
    ASSERT_TRUE(wait_for_exit(id));
    EXPECT_EQ(events(id).output(), "READY4 30\r\n40 100\r\n");
}

TEST_F(PtyManagerTest, EnvironmentIsInheritedThenOverriddenAndTermAlwaysWins) {
    const ScopedEnv inherited("TREVALUNE_INHERITED", "from-parent");
    const ScopedEnv replaced("TREVALUNE_REPLACED", "parent-value");
    PtySpawnOptions options;
    // The variables cover each layer: one is only inherited, one is inherited and then replaced,
    // one is new, and TERM and COLORTERM are asked for by the page but must still come out with
    // the terminal's own values.
    options.env = std::vector<std::pair<std::string, std::string>>{
        {"TREVALUNE_REPLACED", "page-value"}, {"TREVALUNE_NEW", "new value"}, {"TERM", "dumb"}, {"COLORTERM", "no"}};
    const std::string id = spawn_script(
        R"(printf '%s|%s|%s|%s|%s' "$TREVALUNE_INHERITED" "$TREVALUNE_REPLACED" "$TREVALUNE_NEW" "$TERM" "$COLORTERM")",
        options);
    ASSERT_TRUE(wait_for_exit(id));
    EXPECT_EQ(events(id).output(), "from-parent|page-value|new value|xterm-256color|truecolor");
}

TEST_F(PtyManagerTest, StartDirectoryIsCwdThenHomeThenTheProgramsDirectory) {
    ScratchDir scratch;
    const fs::path work = scratch / "work dir";
    const fs::path home = scratch / "home";
    fs::create_directories(work);
    fs::create_directories(home);
    write_file(scratch / "a-file", "not a directory");
    // `pwd -P` prints a path with its symbolic links resolved, so the expected fallback directory
    // is resolved the same way.
    const std::string here = fs::canonical(fs::current_path()).string();
    const std::string missing = (scratch / "missing").string();

    struct Case {
        std::optional<std::string> cwd;
        std::string home;
        std::string expected;
    };
    // A missing, blank, relative or non-directory cwd moves on to HOME instead of failing the
    // spawn. Only the last row, where HOME does not exist either, reaches the directory this test
    // process runs in.
    const Case cases[] = {
        {work.string(), home.string(), work.string()},
        {"  " + work.string() + "\t", home.string(), work.string()},  // trimmed
        {std::nullopt, home.string(), home.string()},
        {".", home.string(), home.string()},
        {"   ", home.string(), home.string()},
        {missing, home.string(), home.string()},
        {(scratch / "a-file").string(), home.string(), home.string()},  // a file where a directory belongs
        {missing, missing, here},
    };
    for (const Case& c : cases) {
        PtySpawnOptions options;
        options.cwd = c.cwd;
        // HOME is passed as an override for the session, so the fallback has to use the
        // environment the shell will get and not the one of this process.
        options.env = std::vector<std::pair<std::string, std::string>>{{"HOME", c.home}};
        const std::string id = spawn_script("pwd -P", options);
        ASSERT_TRUE(wait_for_exit(id));
        EXPECT_EQ(events(id).output(), c.expected + "\r\n")
            << "cwd " << c.cwd.value_or("(none)") << ", HOME " << c.home;
    }
}

TEST_F(PtyManagerTest, ShellThatCannotStartGivesTheSystemsErrorAndNoEvents) {
    ScratchDir scratch;
    struct Case {
        std::string shell;
        std::string error;
    };
    // A bare name that is not found on PATH and an empty name give the same error as a missing
    // absolute path. A directory does exist but cannot be executed, hence the different error
    // number.
    const Case cases[] = {
        {"/nonexistent/trevalune-shell", "Failed to spawn shell: No such file or directory (os error 2)"},
        {"trevalune-no-such-shell-on-path", "Failed to spawn shell: No such file or directory (os error 2)"},
        {"", "Failed to spawn shell: No such file or directory (os error 2)"},
        {scratch.path().string(), "Failed to spawn shell: Permission denied (os error 13)"},
    };
    // Counted before the first attempt, so that a descriptor left over from any of the four
    // failures shows up in the comparison after the loop.
    const std::size_t descriptors_before = testing::open_descriptor_count();
    for (const Case& c : cases) {
        PtySpawnOptions options;
        options.cols = 80;
        options.rows = 24;
        options.shell = c.shell;
        const auto id = manager.spawn(shell.terminal_events(), options);
        ASSERT_FALSE(id.ok()) << c.shell;
        EXPECT_EQ(id.error_text(), c.error) << c.shell;
    }
    // No reader thread was started: nothing was posted, and nothing of the attempts stays open.
    drain_window_thread();
    EXPECT_TRUE(shell.events.empty());
    EXPECT_EQ(testing::open_descriptor_count(), descriptors_before);
}

TEST_F(PtyManagerTest, UnsafeTextInTheCommandIsRefused) {
    // The explicit length keeps the zero byte and the "b" after it; built from the literal alone,
    // the string would end at "a".
    const std::string nul("a\0b", 3);
    // Strings handed to a new program end at their first zero byte, so "a\0b" would arrive as "a".
    // A variable named "A=B" with value "c" would arrive as A with value "B=c". All three cases
    // must be refused rather than start a shell with altered text.
    std::vector<PtySpawnOptions> cases(3);
    cases[0].args = std::vector<std::string>{nul};
    cases[1].env = std::vector<std::pair<std::string, std::string>>{{"A=B", "c"}};
    cases[2].env = std::vector<std::pair<std::string, std::string>>{{"NAME", nul}};
    for (PtySpawnOptions& options : cases) {
        options.shell = "/bin/sh";
        const auto id = manager.spawn(shell.terminal_events(), options);
        ASSERT_FALSE(id.ok());
        EXPECT_EQ(id.error_text(), "Failed to spawn shell: Invalid argument (os error 22)");
    }
}

TEST_F(PtyManagerTest, CharacterSplitAcrossTwoReadsArrivesWhole) {
    // The shell stops in the middle of "€" (E2 82 AC) until the test answers.
    const std::string id = spawn_script(R"(stty -echo; printf 'A\342\202'; read line; printf '\254B')");
    // Once "A" has arrived, the shell is waiting in `read line`, so the rest of the character
    // cannot be sent before the test answers. That forces the split between two reads.
    ASSERT_TRUE(wait_for_output(id, "A"));
    ASSERT_EQ(events(id).count("pty-output"), 1u);
    ASSERT_TRUE(manager.write(id, "\r").ok());
    ASSERT_TRUE(wait_for_exit(id));
    std::vector<std::string> outputs;
    for (const auto& event : events(id).all())
        if (event.name == "pty-output") outputs.push_back(event.payload.at("data"));
    // The two leading bytes are held back from the first event and joined with AC in the second.
    // The literal is in two pieces because B is a hex digit and would otherwise be taken into the
    // escape before it.
    EXPECT_EQ(outputs, (std::vector<std::string>{"A",
                                                 "\xE2\x82\xAC"
                                                 "B"}));
}

TEST_F(PtyManagerTest, OutputThenExactlyOneExitEventLast) {
    const std::string id = spawn_script("printf 'hello'; exit 3");
    ASSERT_TRUE(wait_for_exit(id));
    // Killing a session whose output has ended sends no second exit: once the reader has closed
    // its descriptors, nothing more can come.
    manager.kill(id);
    // Order matters: after the readers have finished nothing new can be posted, so draining the
    // window thread next brings in every event that could still break the count of one.
    ASSERT_TRUE(poll_until([&] { return readers_finished(); }));
    drain_window_thread();
    const auto all = events(id).all();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(events(id).output(), "hello");
    EXPECT_EQ(events(id).count("pty-exit"), 1u);
    EXPECT_EQ(events(id).count("pty-error"), 0u);
    EXPECT_EQ(all.back().name, "pty-exit");
    // The script ends with status 3, yet the payload carries a null code: the event tells that the
    // session ended, not how.
    EXPECT_EQ(to_compact_json(all.back().payload), R"({"id":")" + id + R"(","code":null})");
}

// A session whose shell ended by itself stays registered, so the write reaches its closed input
// and gets an I/O error. The "not found" answer belongs to killed or unknown sessions.
TEST_F(PtyManagerTest, WritingToAnEndedSessionAnswersWithAnError) {
    const std::string id = spawn_script("exit 0");
    ASSERT_TRUE(wait_for_exit(id));
    const auto written = manager.write(id, "ls\r");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error_text(), "Failed to write to PTY: Input/output error (os error 5)");
}

TEST_F(PtyManagerTest, UnknownOrKilledSessionsAreNotFoundAndKillIsIdempotent) {
    const std::string id = spawn_script("read line");
    manager.kill(id);
    manager.kill(id);
    manager.kill("never-spawned");
    // These calls come before the wait for the exit event: a kill unregisters the session at once,
    // while its reader still delivers the single exit event later.
    for (const std::string& unknown : {id, std::string("never-spawned")}) {
        EXPECT_EQ(manager.write(unknown, "x").error_text(), "PTY session not found: " + unknown);
        EXPECT_EQ(manager.resize(unknown, 80, 24).error_text(), "PTY session not found: " + unknown);
    }
    ASSERT_TRUE(wait_for_exit(id));
    EXPECT_EQ(events(id).count("pty-exit"), 1u);
    EXPECT_EQ(events(id).count("pty-error"), 0u);
}

TEST_F(PtyManagerTest, KillEndsTheShellAndEveryDescendant) {
    const std::string id = spawn_interactive();
    // A background job in its own group, and one in a session of its own: only the parent links
    // still lead to it. The detached one starts from a subshell, where there is no job control:
    // `setsid` is then no group leader and does not fork, so the process stays below the shell,
    // and it prints its own pid.
    ASSERT_TRUE(manager
                    .write(id,
                           "sleep 1000 & echo JOB=$!; (setsid sh -c 'echo DETACHED=$$; exec sleep 1001' & wait) & "
                           "echo SHELL=$$\r")
                    .ok());
    ASSERT_TRUE(wait_for_output(id, "SHELL="));
    // JOB needs no wait of its own, since the same shell prints it before SHELL. DETACHED comes
    // from another process and may appear before or after either of them.
    ASSERT_TRUE(shell.run_until([&] {
        const std::string printed = events(id).output();
        return printed_pid(printed, "SHELL").has_value() && printed_pid(printed, "DETACHED").has_value();
    }));
    const std::string text = events(id).output();
    const auto shell_pid = printed_pid(text, "SHELL");
    const auto job = printed_pid(text, "JOB");
    const auto detached = printed_pid(text, "DETACHED");
    ASSERT_TRUE(shell_pid && job && detached) << text;
    // The detached process must be seen running before the kill; if it had already ended, finding
    // it gone afterwards would prove nothing.
    ASSERT_TRUE(poll_until([&] { return process_state(*detached) && process_state(*detached) != 'Z'; }));

    manager.kill(id);
    ASSERT_TRUE(wait_for_exit(id));
    // The shell is reaped by its session; the orphans belong to init, which may leave zombies.
    EXPECT_TRUE(poll_until([&] { return !process_state(*shell_pid); })) << "shell still there";
    for (const pid_t orphan : {*job, *detached})
        EXPECT_TRUE(poll_until([&] {
            const auto state = process_state(orphan);
            return !state || *state == 'Z';
        })) << "descendant "
            << orphan << " still running";
}

TEST_F(PtyManagerTest, TwoSessionsOneKilledTheOtherKeepsWorking) {
    const std::string first = spawn_interactive();
    const std::string second = spawn_interactive();
    ASSERT_NE(first, second);

    manager.kill(first);
    ASSERT_TRUE(wait_for_exit(first));
    // The sum tells an answer from an echo: the terminal echoes the typed "$((40 + 2))", and only
    // a shell that ran the command prints SECOND-42.
    ASSERT_TRUE(manager.write(second, "echo SECOND-$((40 + 2))\r").ok());
    ASSERT_TRUE(wait_for_output(second, "SECOND-42"));
    EXPECT_FALSE(events(second).exited());
}

TEST_F(PtyManagerTest, ShellsInheritNoOtherDescriptorThanTheirTerminal) {
    // The first session's master exists while the second shell starts.
    spawn_interactive();
    const std::string second = spawn_interactive();
    ASSERT_TRUE(manager.write(second, "echo PID=$$\r").ok());
    ASSERT_TRUE(shell.run_until([&] { return printed_pid(events(second).output(), "PID").has_value(); }));
    const pid_t pid = *printed_pid(events(second).output(), "PID");

    // Its own terminal (the slave, and /dev/tty that dash opens for job control), nothing else:
    // no master, no pipe, no eventfd of any session.
    std::set<std::string> targets;
    // Collecting link targets in a set folds the standard streams, which all point to the same
    // slave, into one entry. Any foreign descriptor adds another.
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        targets.insert(fs::read_symlink(entry.path()).string());
    targets.erase("/dev/tty");
    ASSERT_EQ(targets.size(), 1u) << ::testing::PrintToString(targets);
    EXPECT_TRUE(targets.begin()->starts_with("/dev/pts/")) << *targets.begin();
}

TEST_F(PtyManagerTest, LargeWriteToAShellThatDoesNotReadReturnsAtOnceAndLosesNothing) {
    ScratchDir scratch;
    const fs::path fifo = scratch / "go";
    const fs::path out = scratch / "received";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    PtySpawnOptions options;
    options.env = std::vector<std::pair<std::string, std::string>>{{"GO", fifo.string()}, {"OUT", out.string()}};
    // Opening the fifo for reading blocks until the test opens it for writing, so the shell takes
    // nothing from the terminal during the writes. Raw mode passes the bytes on unchanged and
    // without line editing.
    const std::string id = spawn_script(
        R"(stty raw -echo; printf READY; read go < "$GO"; head -c 1048576 > "$OUT"; printf DONE)", options);
    ASSERT_TRUE(wait_for_output(id, "READY"));

    std::string data;
    for (int line = 0; data.size() < 1048576; ++line) data += "line " + std::to_string(line) + " of the paste\n";
    // Cut to exactly the count `head -c` waits for: one byte less and DONE would never be printed.
    // The numbered lines make lost or reordered pieces show up in the comparison.
    data.resize(1048576);
    // Watchdog: a write that blocks on the full terminal would never return.
    std::promise<std::pair<bool, bool>> written;
    auto result = written.get_future();
    std::thread([&, done = std::move(written)]() mutable {
        const bool head = manager.write(id, std::string_view(data).substr(0, data.size() - 16)).ok();
        // The last 16 bytes go in a call of their own while most of the first write is still
        // waiting, so they must queue behind it and not overtake it.
        const bool tail = manager.write(id, std::string_view(data).substr(data.size() - 16)).ok();
        done.set_value({head, tail});
    }).detach();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "pty_write blocked";
    EXPECT_EQ(result.get(), std::make_pair(true, true));

    { std::ofstream(fifo) << "go\n"; }
    ASSERT_TRUE(wait_for_output(id, "DONE"));
    EXPECT_TRUE(read_file(out) == data) << "received " << read_file(out).size() << " bytes, not the paste";
}

}  // namespace
}  // namespace trevalune

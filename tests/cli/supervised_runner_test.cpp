/*
 * Runs real shell children through run_command_status_with_timeout_and_storage and checks the
 * outcome or error text that comes back and, in many tests, that no run folder is left behind. A
 * run has a private folder under rt/runs with a lease file and a tmp folder, a child started
 * there, and a loop, supervise, that waits for the child's report while it watches the deadline
 * and the storage. That loop takes its clock, checks and kill as SupervisionSteps, so some tests
 * drive it directly, with a real child or with LoopProbe and no process. A child that ends by
 * itself gives an outcome even if it failed; a failed start, a time-out or an exceeded quota gives
 * an error.
 */
#include "cli/supervised_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "cli_fixture.h"
#include "platform/proc_stat.h"
#include "runtime/managed_dir.h"
#include "test_support/poll_until.h"

namespace trevalune::cli {
namespace {

using testing::poll_until;
using testing::process_running;
using testing::read_file;
using testing::write_file;

// The argument list starts at -c, with no entry for argv[0]. One more argument after the script
// would become $0 inside it, which the guarded-run test uses to hand over a path without quoting
// it into the script.
ProcessCommand shell(std::string script) { return ProcessCommand{"/bin/sh", {"-c", std::move(script)}, {}, {}}; }

// The PATH member is built after the CliTest base, so it wins over a PATH set by the base
// constructor, and it is in place before a test body starts a child.
class RunnerTest : public testing::CliTest {
protected:
    // The children here are shell scripts that need the system's tools.
    testing::ScopedEnv system_path{"PATH", testing::original_path()};
};

// Exit code 3 and a death by SIGKILL both come back as ok() with success false, so callers must
// look at success as well as ok(). Text on stderr alone does not make a run fail.
TEST_F(RunnerTest, OutputIsStdoutThenStderrAndAnExitCodeIsAnOutcome) {
    struct Case {
        const char* script;
        bool success;
        std::string output;
    };
    // The octal bytes of the third script are o, k, FF, then F0 9F 98. FF can't begin a UTF-8
    // sequence and the last three are a four-byte character cut short, so each of the two breaks
    // becomes one U+FFFD: 2 + 3 + 3 = 8 bytes of valid text.
    const Case cases[] = {
        {"printf a; printf b >&2; exit 3", false, "ab"},
        {"printf only-errors >&2", true, "only-errors"},
        {"printf '\\157\\153\\377\\360\\237\\230'", true, "ok\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"kill -9 $$", false, ""},
    };
    for (const Case& c : cases) {
        const auto outcome = run_command_status_with_timeout_and_storage(shell(c.script), 30, std::nullopt);
        ASSERT_TRUE(outcome.ok()) << c.script << ": " << outcome.error_text();
        EXPECT_EQ(outcome->success, c.success) << c.script;
        EXPECT_EQ(outcome->output, c.output) << c.script;
    }
    EXPECT_TRUE(leftover_runs().empty());
}

// printf repeats its format for each argument. The six arguments print seven lines because the
// last one, the listing of the run folder, holds two names. readlink inherits the shell's standard
// input, so its line shows what the child was given.
TEST_F(RunnerTest, ChildGetsAPrivateTemporaryFolderInsideItsRunAndNoStandardInput) {
    const auto outcome =
        run_command_status_with_timeout_and_storage(shell("printf '%s\\n' \"$TMPDIR\" \"$TMP\" \"$TEMP\" \"$(stat -c "
                                                          "%a \"$TMPDIR\")\" \"$(readlink /proc/self/fd/0)\" "
                                                          "\"$(cd \"$TMPDIR/..\" && ls -A)\""),
                                                    30, std::nullopt);
    ASSERT_TRUE(outcome.ok()) << outcome.error_text();
    const std::string run_prefix = (scratch / "rt" / "runs" / "process-").string();
    std::vector<std::string> lines;
    // Takes only text that a newline ends, so the final newline adds no empty eighth entry.
    for (std::size_t begin = 0, end; (end = outcome->output.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(outcome->output.substr(begin, end - begin));
    ASSERT_EQ(lines.size(), 7u) << outcome->output;
    EXPECT_TRUE(lines[0].starts_with(run_prefix) && lines[0].ends_with("/tmp")) << lines[0];
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(lines[2], lines[0]);
    EXPECT_EQ(lines[3], "700");
    EXPECT_EQ(lines[4], "/dev/null");
    EXPECT_EQ(lines[5], ".corventis-trevalune-run");
    EXPECT_EQ(lines[6], "tmp");
    EXPECT_TRUE(leftover_runs().empty());
}

TEST_F(RunnerTest, StartFailuresNameTheSystemError) {
    ProcessCommand missing{(scratch / "no-such-program").string(), {}, {}, {}};
    EXPECT_EQ(run_command_status_with_timeout_and_storage(missing, 30, std::nullopt).error_text(),
              "Failed to start process: No such file or directory (os error 2)");
    // /bin/sh does exist, so here the same system error can only come from the working directory.
    ProcessCommand no_directory = shell("exit 0");
    no_directory.working_directory = (scratch / "no-such-folder").string();
    EXPECT_EQ(run_command_status_with_timeout_and_storage(no_directory, 30, std::nullopt).error_text(),
              "Failed to start process: No such file or directory (os error 2)");
    EXPECT_TRUE(leftover_runs().empty());
}

TEST_F(RunnerTest, TimeOutKillsTheWholeTreeAndFreesTheRun) {
    const auto cli = place_stand_in(
        scratch / "bin", "corventis",
        Json{{"commands",
              {{"*",
                {{"hang", true},
                 {"stdout", "started\n"},
                 {"grandchildren",
                  Json::array({{{"mode", "holdStdout"}, {"pidFile", (scratch / "held.pid").string()}},
                               {{"mode", "detached"}, {"pidFile", (scratch / "orphan.pid").string()}}})}}}}}});
    const auto started = std::chrono::steady_clock::now();
    const auto outcome =
        run_command_status_with_timeout_and_storage(ProcessCommand{cli.string(), {"go"}, {}, {}}, 3, std::nullopt);
    // Only a lower bound is checked, since killing and cleaning up add time that depends on the
    // machine.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(outcome.error_text(), "Timed out after 3s waiting for the process to finish. It has been terminated.");

    const auto logged = runs();
    ASSERT_EQ(logged.size(), 1u);
    const pid_t cli_pid = logged[0]["pid"].get<pid_t>();
    const pid_t held = std::stoi(read_file(scratch / "held.pid"));
    const pid_t orphan = std::stoi(read_file(scratch / "orphan.pid"));
    // Polled because a killed process can stay visible for a moment after the run has returned.
    for (const pid_t pid : {cli_pid, held, orphan})
        EXPECT_TRUE(poll_until([&] { return !process_running(pid); })) << pid;
    EXPECT_TRUE(leftover_runs().empty());
}

// The background sleep inherits the shell's stdout, so the pipe reaches no end of file when the
// shell exits with 3. Waiting for that end would last until the time-out and lose the status;
// instead the run returns the shell's own status and output, and the sleep is ended too.
TEST_F(RunnerTest, ChildThatLeavesAHolderOnItsOutputEndsWithItsOwnStatus) {
    // Declared before the future because the task uses it by reference. A future from std::async
    // waits in its destructor, so the path outlives the task even when an ASSERT leaves the test
    // early.
    const auto held = scratch / "held.pid";
    auto run = std::async(std::launch::async, [&] {
        return run_command_status_with_timeout_and_storage(
            shell("sleep 7101 & echo $! > '" + held.string() + "'; echo started; exit 3"), 600, std::nullopt);
    });
    // Far below the time-out: the run ends once the holder's grace is over, not at its deadline.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto outcome = run.get();
    ASSERT_TRUE(outcome.ok()) << outcome.error_text();
    EXPECT_FALSE(outcome->success);
    EXPECT_EQ(outcome->output, "started\n");
    const pid_t holder = std::stoi(read_file(held));
    EXPECT_TRUE(poll_until([&] { return !process_running(holder); })) << holder;
    EXPECT_TRUE(leftover_runs().empty());
}

// With a lease of 100 bytes the script makes big 536870813 bytes long, and the sum is 536870913,
// one above the limit. truncate writes no data, so the file is sparse and the count must go by
// file length, not by disk blocks. The exec'd sleep keeps the child alive until a check sees the
// file.
TEST_F(RunnerTest, ScratchFolderBeyondItsReservationIsKilledAtTheNextCheck) {
    // The lease file counts too: one byte more than the reservation in all.
    const auto outcome = run_command_status_with_timeout_and_storage(
        shell("lease=$(stat -c %s \"$TMPDIR/../.corventis-trevalune-run\"); "
              "truncate -s $((536870912 - lease + 1)) \"$TMPDIR/big\"; exec sleep 600"),
        120, std::nullopt);
    EXPECT_EQ(outcome.error_text(),
              "Trevalune terminated the subprocess to protect local disk capacity: Trevalune runtime allocation quota "
              "is exhausted (used=536870913, max=536870912)");
    EXPECT_TRUE(leftover_runs().empty());
}

TEST_F(RunnerTest, ScratchFolderOfExactlyItsReservationPassesItsChecks) {
    // The runner's own steps, with the checks counted, so the child ends only after one has run.
    auto run = runtime::ManagedDir::allocate_with_reservation("process", runtime::kProcessRunReservation);
    ASSERT_TRUE(run.ok()) << run.error_text();
    const auto temp = run->create_subfolder("tmp");
    ASSERT_TRUE(temp.ok()) << temp.error_text();
    const auto release = scratch / "release";
    // The marker is touched after truncate, so once it exists the big file has its full size. It
    // lies outside the run folder and so doesn't count towards the reservation, which the lease
    // and big fill to the last byte.
    auto child = SupervisedChild::start(shell("lease=$(stat -c %s \"$TMPDIR/../.corventis-trevalune-run\"); "
                                              "truncate -s $((536870912 - lease)) \"$TMPDIR/big\"; touch '" +
                                              (scratch / "written").string() + "'; while [ ! -e '" + release.string() +
                                              "' ]; do sleep 0.05; done; printf done"),
                                        *temp);
    ASSERT_TRUE(child.ok()) << child.error_text();
    // Atomic because the supervising thread adds to it while the test thread polls it.
    std::atomic<int> checks_after_write{0};
    const SupervisionSteps steps{
        [] { return std::chrono::steady_clock::now(); },
        [&]() -> Result<void> {
            // Read before the check, not after it: a check may measure the folder before the file
            // has grown and finish after the marker appears. Such a check must not count as one
            // that saw the full size.
            const bool written = std::filesystem::exists(scratch / "written");
            TRY(check_run_storage(run->path(), run->reserved_max_bytes(), std::nullopt, 0));
            if (written) ++checks_after_write;
            return {};
        },
        [&] { child->kill_tree(); },
    };
    // Declared last so that it is destroyed first: its destructor waits for the loop, which uses
    // child, steps and the counter by reference. If the poll below fails, that wait lasts until
    // the loop ends, at the latest by its 120 s time-out.
    auto supervised = std::async(std::launch::async, [&] { return supervise(child->reports(), 120, steps); });
    ASSERT_TRUE(poll_until([&] { return checks_after_write > 0; }, std::chrono::seconds(60)));
    write_file(release, "");
    const auto outcome = supervised.get();
    ASSERT_TRUE(outcome.ok()) << outcome.error_text();
    EXPECT_EQ(outcome->output, "done");
}

// The run folder holds 100 + 900 = 1000 bytes, counted through its subfolder. A limit of 1000
// passes and 999 fails, so the limit itself is still allowed.
TEST_F(RunnerTest, StorageChecksAllowTheLimitAndCountAShrinkAsNoGrowth) {
    const auto run = scratch / "run";
    const auto watched = scratch / "watched";
    std::filesystem::create_directories(run / "tmp");
    std::filesystem::create_directories(watched);
    write_file(run / "lease", std::string(100, 'l'));
    write_file(run / "tmp" / "a", std::string(900, 'a'));
    write_file(watched / "w", std::string(500, 'w'));

    EXPECT_TRUE(check_run_storage(run, 1000, std::nullopt, 0).ok());
    EXPECT_EQ(check_run_storage(run, 999, std::nullopt, 0).error_text(),
              "Trevalune runtime allocation quota is exhausted (used=1000, max=999)");
    struct Case {
        std::uint64_t baseline;
        std::uint64_t max_growth;
        bool passes;
    };
    // The watched folder holds 500 bytes. From 300 it grew by 200, just what is allowed; from 299
    // by 201, one too many. From 800 it shrank, which has to count as 0: a plain unsigned 500 -
    // 800 would wrap to a huge growth and fail the run.
    const Case cases[] = {{300, 200, true}, {299, 200, false}, {800, 0, true}, {500, 0, true}};
    for (const Case& c : cases) {
        const auto checked = check_run_storage(run, 1000, StorageGuard{watched, c.max_growth}, c.baseline);
        EXPECT_EQ(checked.ok(), c.passes) << c.baseline << " " << c.max_growth;
        if (!c.passes) {
            EXPECT_EQ(checked.error_text(), "Trevalune subprocess storage growth quota is exhausted");
        }
    }
    // A watched folder that can't be read fails the check; it isn't taken as an empty one.
    EXPECT_FALSE(check_run_storage(run, 1000, StorageGuard{scratch / "gone", 0}, 0).ok());
}

// The 4096 bytes already there belong to the baseline, which is counted before the child starts.
// The script adds 1025, one more than the 1024 allowed. When the watched folder is missing there
// is nothing to measure from, so the command is not run at all, as the absent marker file shows.
TEST_F(RunnerTest, GuardedRunThatGrowsItsWatchedFolderTooFarIsKilled) {
    const auto watched = scratch / "watched";
    std::filesystem::create_directories(watched);
    write_file(watched / "before", std::string(4096, 'x'));
    const auto grown = run_command_status_with_timeout_and_storage(
        ProcessCommand{"/bin/sh", {"-c", "truncate -s 1025 \"$0/after\"; exec sleep 600", watched.string()}, {}, {}},
        120, StorageGuard{watched, 1024});
    EXPECT_EQ(grown.error_text(),
              "Trevalune terminated the subprocess to protect local disk capacity: Trevalune subprocess storage growth "
              "quota is exhausted");
    // No baseline, no start.
    EXPECT_TRUE(run_command_status_with_timeout_and_storage(shell("touch '" + (scratch / "ran").string() + "'"), 30,
                                                            StorageGuard{scratch / "gone", 1})
                    .error_text()
                    .starts_with("Could not inspect Trevalune runtime usage: "));
    EXPECT_FALSE(std::filesystem::exists(scratch / "ran"));
    EXPECT_TRUE(leftover_runs().empty());
}

// A baseline the caller counted stands for the walk: growth is measured from it.
TEST_F(RunnerTest, GuardedRunMeasuresGrowthFromTheBaselineItIsGiven) {
    const auto watched = scratch / "watched";
    std::filesystem::create_directories(watched);
    write_file(watched / "before", std::string(4096, 'x'));
    // The given baseline is 3071, so the untouched 4096 bytes already count as a growth of 1025.
    // The child writes nothing: a baseline taken by walking the folder would give 0, and the run
    // would end by its time-out instead.
    const auto grown = run_command_status_with_timeout_and_storage(shell("exec sleep 600"), 120,
                                                                   StorageGuard{watched, 1024, 4096 - 1025});
    EXPECT_EQ(grown.error_text(),
              "Trevalune terminated the subprocess to protect local disk capacity: Trevalune subprocess storage growth "
              "quota is exhausted");
    EXPECT_TRUE(leftover_runs().empty());
}

TEST_F(RunnerTest, ShortRunBesideALongOneEndsPromptly) {
    // Both paths come before the future, as the task holds references to them until it has
    // finished.
    const auto started = scratch / "long-run-started";
    const auto flag = scratch / "release-long-run";
    auto long_run = std::async(std::launch::async, [&] {
        return run_command_status_with_timeout_and_storage(
            shell("touch '" + started.string() + "'; while [ ! -e '" + flag.string() +
                  "' ]; do sleep 0.05; done; printf long"),
            120, std::nullopt);
    });
    ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(started); }));
    const auto short_run = run_command_status_with_timeout_and_storage(shell("printf short"), 120, std::nullopt);
    ASSERT_TRUE(short_run.ok()) << short_run.error_text();
    EXPECT_EQ(short_run->output, "short");
    // A zero wait only asks for the state: the long run must still be going after the short one
    // has returned, which shows that the two overlapped.
    EXPECT_EQ(long_run.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    write_file(flag, "");
    const auto finished = long_run.get();
    ASSERT_TRUE(finished.ok()) << finished.error_text();
    EXPECT_EQ(finished->output, "long");
}

// Bytes past the cap are still read and dropped. If reading stopped there, the pipe would fill,
// head would block and the child would never exit. The cap holds for one stream, so the single
// byte from stderr still follows a full stdout, giving the limit + 1.
TEST_F(RunnerTest, CollectedOutputIsCappedWhileTheRestIsDrained) {
    const auto outcome = run_command_status_with_timeout_and_storage(
        shell("head -c " + std::to_string(kCollectedStreamLimit + 100000) + " /dev/zero; printf e >&2"), 60,
        std::nullopt);
    ASSERT_TRUE(outcome.ok()) << outcome.error_text();
    EXPECT_TRUE(outcome->success);
    EXPECT_EQ(outcome->output.size(), kCollectedStreamLimit + 1);
    EXPECT_EQ(outcome->output.back(), 'e');
}

// The loop on its own: a clock that jumps to the deadline, a channel the test fills.
struct LoopProbe {
    ReportChannel reports;
    int kills = 0;
    int checks = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int clock_reads = 0;
    Result<void> check_result = {};

    // The first clock reading gives the start and later ones give start + timeout_secs, so the
    // loop finds itself at the deadline without real waiting. The lambdas hold this, so the probe
    // must stay in place and outlive the steps.
    SupervisionSteps steps(std::uint64_t timeout_secs) {
        return SupervisionSteps{
            [this, timeout_secs] {
                return start + (clock_reads++ == 0 ? std::chrono::seconds(0) : std::chrono::seconds(timeout_secs));
            },
            [this] {
                ++checks;
                return check_result;
            },
            // As the waiter would: once the tree is gone, the channel closes.
            [this] {
                ++kills;
                reports.close();
            },
        };
    }
};

TEST(SupervisionLoop, AReportWaitingAtTheDeadlineIsTakenNotATimeOut) {
    LoopProbe probe;
    probe.reports.send(ChildReport{ChildReport::Kind::exited, "done", "", 0, ""});
    const auto outcome = supervise(probe.reports, 8, probe.steps(8));
    ASSERT_TRUE(outcome.ok()) << outcome.error_text();
    EXPECT_EQ(outcome->output, "done");
    EXPECT_EQ(probe.kills, 0);

    // With nothing in the channel the same clock leads to a time-out and one kill, with no storage
    // check before it. The kill closes the channel, yet the result stays the time-out, not the
    // disconnect error.
    LoopProbe silent;
    EXPECT_EQ(supervise(silent.reports, 8, silent.steps(8)).error_text(),
              "Timed out after 8s waiting for the process to finish. It has been terminated.");
    EXPECT_EQ(silent.kills, 1);
    EXPECT_EQ(silent.checks, 0);
}

// Whatever ends the loop here, the tree is killed exactly once, even when the waiter has failed or
// gone away, since the child may still be running then.
TEST(SupervisionLoop, WaiterFailuresAndFailedChecksEndTheTree) {
    struct Case {
        ChildReport report;
        bool fail_checks;
        std::string text;
    };
    const Case cases[] = {
        {ChildReport{ChildReport::Kind::failed, "", "", std::nullopt, "Bad file descriptor (os error 9)"}, false,
         "Process error: Bad file descriptor (os error 9)"},
        {ChildReport{}, false, "Process monitor disconnected unexpectedly"},
        {ChildReport{}, true,
         "Trevalune terminated the subprocess to protect local disk capacity: Trevalune runtime disk headroom is "
         "insufficient"},
    };
    for (const Case& c : cases) {
        LoopProbe probe;
        // A real clock here: the checks run after a wait that runs out.
        SupervisionSteps steps = probe.steps(600);
        // With the probe's own clock the second reading would already be at the deadline, and the
        // time-out would come before a check could fail.
        steps.now = [] { return std::chrono::steady_clock::now(); };
        if (c.fail_checks) {
            probe.check_result = Error::of("Trevalune runtime disk headroom is insufficient");
            steps.checks = [&] {
                ++probe.checks;
                return probe.check_result;
            };
            // The child keeps running: nothing is sent until the kill.
        } else if (c.report.kind == ChildReport::Kind::failed) {
            probe.reports.send(c.report);
        } else {
            probe.reports.close();
        }
        EXPECT_EQ(supervise(probe.reports, 600, steps).error_text(), c.text);
        EXPECT_EQ(probe.kills, 1) << c.text;
    }
}

}  // namespace
}  // namespace trevalune::cli

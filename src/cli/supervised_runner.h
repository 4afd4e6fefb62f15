#pragma once
// The one supervisor of every outside program the back end waits for (the CLI through its wrapper,
// npm, project scripts). The child gets a leased scratch folder as its temporary directory, its
// output is collected, it is ended as a whole process tree after its time-out, and the disk is
// watched while it runs: its scratch folder may not outgrow its reservation, the disk may not drop
// below the runtime area's free-space floor, and a watched folder may not grow beyond a limit.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/process_command.h"
#include "platform/unique_fd.h"
#include "support/result.h"

namespace trevalune::platform {
class ChildProcess;
}

namespace trevalune::cli {

// Longest wait between two supervision checks.
inline constexpr std::chrono::seconds kSupervisionInterval{2};
// After a kill, how long a supervisor waits for the waiter to see the tree gone, so that the run
// directory is deleted after the last writer in it, not beside it.
inline constexpr std::chrono::seconds kKillSettleWait{5};
// Once the child has exited, how long its output is still read before whatever holds its pipes
// (a process it left running in the background) is killed with its tree. What the child wrote
// before it exited is in the pipes already and drains at once; the grace is for a helper it
// started that finishes its last lines just after it. Two seconds is the supervision interval, so
// a run whose child has exited ends within about one further check, short enough that a check on
// the window thread does not freeze the window noticeably longer than its script ran.
inline constexpr std::chrono::seconds kExitedChildOutputGrace{2};
// What a child may keep of each output stream; the rest is read and dropped, so it never blocks.
inline constexpr std::size_t kCollectedStreamLimit = 32u << 20;

struct StorageGuard {
    std::filesystem::path watched_directory;
    std::uint64_t max_growth_bytes = 0;  // growth equal to it is allowed
    // The watched folder's usage as `directory_usage` would give it now, when the caller has just
    // counted what it put there; otherwise the runner walks the folder for its baseline.
    std::optional<std::uint64_t> usage_now = std::nullopt;
};

struct CommandOutcome {
    bool success = false;  // the child exited with code 0
    std::string output;    // standard output, then standard error, each decoded as lossy UTF-8
};

// Leases a "process" run directory of 536,870,912 bytes, starts `command` with TMPDIR, TMP and TEMP
// set to the private folder "tmp" inside it, standard input on /dev/null and both output streams
// piped, and supervises it until it ends or `timeout_secs` pass. A non-zero exit code is an
// outcome, not an error. Errors: the lease's or the baseline's text; "Failed to start process: {}";
// "Timed out after {}s waiting for the process to finish. It has been terminated."; "Trevalune
// terminated the subprocess to protect local disk capacity: {}"; "Process error: {}"; "Process
// monitor disconnected unexpectedly". The tree is killed on every way out but the outcome, and
// the run directory is gone when this returns.
Result<CommandOutcome> run_command_status_with_timeout_and_storage(const ProcessCommand& command,
                                                                   std::uint64_t timeout_secs,
                                                                   std::optional<StorageGuard> guard);

// What the waiter thread of a child reports, once.
struct ChildReport {
    enum class Kind { exited, failed, disconnected } kind = Kind::disconnected;
    std::string output_bytes;
    std::string error_bytes;
    std::optional<int> exit_code;  // nullopt: ended by a signal
    std::string failure;           // Kind::failed: the system's error text
};

// The waiter's one-message channel. The waiter sends at most once; when it ends without sending,
// the channel reports Kind::disconnected.
class ReportChannel {
public:
    ReportChannel();  // a copy is another handle on the same channel

    void send(ChildReport report);
    void close();  // no report will come
    // The report when one is waiting, or arrives within `wait`; nullopt when the wait ran out.
    std::optional<ChildReport> receive_for(std::chrono::steady_clock::duration wait);
    std::optional<ChildReport> try_receive() { return receive_for(std::chrono::steady_clock::duration::zero()); }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// A started child with the thread that alone reads its pipes and reaps it. Also the base of runs
// that supervise a child in their own way (the login, which writes to its standard input).
class SupervisedChild {
public:
    enum class Input { null, pipe };

    // Starts `command` (on top of this process's environment) with TMPDIR, TMP and TEMP set to
    // `temp_directory`, and its waiter thread. Failure: `start_failure_prefix` + the system's text,
    // or, when the waiter cannot start, the child is killed and "Process monitor disconnected
    // unexpectedly".
    static Result<SupervisedChild> start(const ProcessCommand& command, const std::filesystem::path& temp_directory,
                                         Input input = Input::null,
                                         std::string_view start_failure_prefix = "Failed to start process: ");

    SupervisedChild(SupervisedChild&&) noexcept = default;
    SupervisedChild& operator=(SupervisedChild&&) = delete;  // would drop a watched child unkilled
    ~SupervisedChild();

    int pid() const;
    // The write end of the child's standard input (Input::pipe), for the caller to take once.
    platform::UniqueFd take_input();
    ReportChannel& reports() { return m_reports; }
    // Any thread: SIGKILL to the child's whole tree; nothing once the waiter has reaped it.
    // Dropping the value does the same, so no child outlives an owner that stopped watching it.
    void kill_tree();

private:
    SupervisedChild() = default;
    std::shared_ptr<platform::ChildProcess> m_process;
    platform::UniqueFd m_input;
    ReportChannel m_reports;
};

// The storage checks between two waits, in order: the run directory's usage (at most
// `reservation`), the disk's free-space floor at the run directory, and with a guard the floor at
// the watched folder and its growth over `baseline` (a shrink counts 0). The first failure's text.
Result<void> check_run_storage(const std::filesystem::path& run_directory, std::uint64_t reservation,
                               const std::optional<StorageGuard>& guard, std::uint64_t baseline);

// The supervision loop over a started child, apart from the child itself so the race at the
// deadline can be driven: `now` reads the clock, `checks` runs the storage checks, `kill_tree`
// ends the child. A report already waiting at the deadline is taken.
struct SupervisionSteps {
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<Result<void>()> checks;
    std::function<void()> kill_tree;
};
Result<CommandOutcome> supervise(ReportChannel& reports, std::uint64_t timeout_secs, const SupervisionSteps& steps);

// The outcome of a child that exited: success for code 0, stdout then stderr, each lossy UTF-8.
CommandOutcome outcome_of(const ChildReport& report);

}  // namespace trevalune::cli

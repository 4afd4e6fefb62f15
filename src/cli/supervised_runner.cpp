/*
 * Runs an outside program until it exits, times out or breaks a storage limit. A detached waiter
 * thread drains both output pipes, then reaps the child and sends one report through a channel.
 * Meanwhile the calling thread alternates between waiting on that channel and running the storage
 * checks. The child object and the channel state are shared between the two threads, so the waiter
 * can go on after the caller has dropped its handles. Draining must come before reaping, because
 * the process tree can only be killed until the child is reaped.
 */
#include "cli/supervised_runner.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/event_poll.h"
#include "platform/fd_io.h"
#include "runtime/disk_accounting.h"
#include "runtime/managed_dir.h"
#include "support/unicode.h"

namespace trevalune::cli {
namespace {

constexpr std::string_view kMonitorDisconnectedText = "Process monitor disconnected unexpectedly";

using Clock = std::chrono::steady_clock;

// Without an exit watch (an old kernel), how often the waiter asks whether the child has exited.
constexpr std::chrono::milliseconds kExitProbeInterval{100};

int poll_timeout_ms(std::optional<Clock::time_point> until) {
    if (!until) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Reads both pipes at the same time, so neither can fill up and block the child, until both end
// or, once the child has exited, its output grace is over: then the child's tree is killed (its
// process group still holds what it left behind) and the pipes are read for as long again before
// they are let go. Keeps up to kCollectedStreamLimit bytes of each. The error of poll or a read
// that fails.
Result<void> drain_pipes(platform::ChildProcess& process, platform::UniqueFd& output, platform::UniqueFd& errors,
                         std::string& output_bytes, std::string& error_bytes) {
    std::array<char, 65536> buffer{};
    platform::UniqueFd* fds[2] = {&output, &errors};
    std::string* sinks[2] = {&output_bytes, &error_bytes};
    auto exit_watch = process.open_exit_watch();
    std::optional<Clock::time_point> cut_at;  // set once the child has exited
    bool tree_killed = false;
    for (;;) {
        std::array<pollfd, 3> polled{};
        nfds_t count = 0;
        // Maps a poll slot back to its stream, since a stream that has ended takes no slot. With
        // standard output ended, slot 0 is standard error and which[0] is 1.
        std::array<int, 2> which{};
        for (int i = 0; i < 2; ++i) {
            if (!fds[i]->valid()) continue;
            polled[count] = pollfd{fds[i]->get(), POLLIN, 0};
            which[count++] = i;
        }
        // Both streams can end while the child still runs; its exit is then left to reap() in the
        // waiter.
        if (count == 0) return {};
        const nfds_t pipes = count;
        const bool watching = !cut_at && exit_watch && exit_watch->valid();
        if (watching) polled[count++] = pollfd{exit_watch->get(), POLLIN, 0};
        // An endless wait is fine while the exit watch is polled too, because the exit itself
        // wakes the poll. Once the exit is known, the wait runs only to the end of the grace.
        const int timeout = cut_at     ? poll_timeout_ms(cut_at)
                            : watching ? -1
                                       : static_cast<int>(kExitProbeInterval.count());
        TRY(platform::poll_descriptors(std::span(polled.data(), count), timeout));
        // The watch sits in the slot right after the pipes, hence the index `pipes`.
        if (!cut_at && (watching ? polled[pipes].revents != 0 : process.has_exited())) {
            cut_at = Clock::now() + kExitedChildOutputGrace;
            if (exit_watch) exit_watch->reset();
        }
        // Reached only when something keeps a pipe open after the child's exit. With an exit seen
        // at 10 s, the tree is killed at about 12 s, and reading stops at about 14 s if a pipe is
        // still open then.
        if (cut_at && Clock::now() >= *cut_at) {
            // Whatever still holds the pipes outlived the child it came from.
            if (tree_killed) return {};  // a holder outside the tree: stop reading
            process.kill_tree();
            tree_killed = true;
            cut_at = Clock::now() + kExitedChildOutputGrace;
        }
        for (nfds_t k = 0; k < pipes; ++k) {
            // Any event leads to a read, not only POLLIN: a closed pipe may show just a hang-up,
            // and the read that returns 0 is what retires it. Skipping such an event would make
            // the loop spin.
            if (polled[k].revents == 0) continue;
            const int i = which[k];
            auto got = platform::read_some(fds[i]->get(), buffer);
            if (!got) {
                // Nothing to read at this moment is not a failure; the next round polls the pipe
                // again.
                if (got.error().error_number == EAGAIN) continue;
                return std::move(got).error();
            }
            if (*got == 0) {
                fds[i]->reset();
                continue;
            }
            // The inner min keeps the subtraction from wrapping below zero. With 33,554,000 bytes
            // kept of 33,554,432, room is 432, so a full 65,536-byte read adds 432 bytes and later
            // reads add none.
            const std::size_t room = kCollectedStreamLimit - std::min(kCollectedStreamLimit, sinks[i]->size());
            sinks[i]->append(buffer.data(), std::min(room, *got));
        }
    }
}

// The waiter thread: alone owns the pipes, reaps the child, sends one report.
void wait_for_child(const std::shared_ptr<platform::ChildProcess>& process, platform::UniqueFd output,
                    platform::UniqueFd errors, ReportChannel reports) {
    // An exception leaving a thread's function would end the whole program. Closing the channel
    // instead, for example when memory for the output runs out, lets the supervisor see a
    // disconnected waiter.
    try {
        ChildReport report;
        if (auto drained = drain_pipes(*process, output, errors, report.output_bytes, report.error_bytes); !drained) {
            // Output gathered before the failure is not passed on; the report carries only the
            // error text.
            reports.send(ChildReport{ChildReport::Kind::failed, {}, {}, std::nullopt, drained.error_text()});
            return;
        }
        // Must follow the drain, whose kill of leftover pipe holders has no effect once the child
        // is reaped.
        const platform::ExitStatus status = process->reap();
        report.kind = ChildReport::Kind::exited;
        report.exit_code = status.code;
        reports.send(std::move(report));
    } catch (...) {
        reports.close();
    }
}

std::string timed_out_text(std::uint64_t timeout_secs) {
    return "Timed out after " + std::to_string(timeout_secs) +
           "s waiting for the process to finish. It has been terminated.";
}

}  // namespace

// `closed` means there is nothing more to wait for, and both send() and close() set it. Closed
// without a report stands for a waiter that ended silently. The mutex guards both fields.
struct ReportChannel::State {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<ChildReport> report;
    bool closed = false;
};

ReportChannel::ReportChannel() : m_state(std::make_shared<State>()) {}

void ReportChannel::send(ChildReport report) {
    {
        std::lock_guard lock(m_state->mutex);
        // The first send or close wins, and a later report is dropped.
        if (m_state->closed) return;
        m_state->report = std::move(report);
        m_state->closed = true;
    }
    m_state->arrived.notify_all();
}

// Leaves a report that was already sent in place, so the receiver still gets it.
void ReportChannel::close() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
    }
    m_state->arrived.notify_all();
}

std::optional<ChildReport> ReportChannel::receive_for(std::chrono::steady_clock::duration wait) {
    std::unique_lock lock(m_state->mutex);
    // Waiting on `closed` rather than on a wake-up covers spurious wake-ups and a report that came
    // before the call, which is why a zero wait works as a plain look.
    if (!m_state->arrived.wait_for(lock, wait, [&] { return m_state->closed; })) return std::nullopt;
    if (!m_state->report) return ChildReport{};  // the waiter ended without a report
    ChildReport report = std::move(*m_state->report);
    // A moved-from optional still counts as holding a value. Without the reset, a second call
    // would return a hollow report instead of a disconnected one.
    m_state->report.reset();
    return report;
}

Result<SupervisedChild> SupervisedChild::start(const ProcessCommand& command,
                                               const std::filesystem::path& temp_directory, Input input,
                                               std::string_view start_failure_prefix) {
    platform::ChildCommand child;
    child.program = command.program;
    child.argv.push_back(command.program);
    child.argv.insert(child.argv.end(), command.arguments.begin(), command.arguments.end());
    child.environment = platform::process_environment();
    for (const auto& [name, value] : command.environment) platform::set_variable(child.environment, name, value);
    // Set after the command's own variables, so these three win over any value the command gives
    // them.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"})
        platform::set_variable(child.environment, name, temp_directory.string());
    if (command.working_directory) {
        child.directories.push_back(*command.working_directory);
        child.no_directory = platform::ChildCommand::NoDirectory::fail;
    }

    auto piped =
        platform::ChildProcess::spawn_piped(child, input == Input::pipe ? platform::ChildProcess::StandardInput::pipe
                                                                        : platform::ChildProcess::StandardInput::null);
    if (!piped) return Error::of(std::string(start_failure_prefix) + piped.error_text());

    SupervisedChild started;
    started.m_process = std::shared_ptr<platform::ChildProcess>(std::move(piped->process));
    started.m_input = std::move(piped->input);
    try {
        // The thread gets its own share of the process, a handle on the same channel and sole
        // ownership of the pipes' read ends. It refers to nothing in `started`, which may
        // therefore be moved or destroyed while the thread runs.
        std::thread(wait_for_child, started.m_process, std::move(piped->output), std::move(piped->errors),
                    started.m_reports)
            .detach();
    } catch (const std::system_error&) {
        started.kill_tree();
        return Error::of(std::string(kMonitorDisconnectedText));
    }
    return started;
}

SupervisedChild::~SupervisedChild() { kill_tree(); }

int SupervisedChild::pid() const { return m_process ? m_process->pid() : -1; }

platform::UniqueFd SupervisedChild::take_input() { return std::move(m_input); }

void SupervisedChild::kill_tree() {
    // Empty after a move, so destroying a moved-from value does not kill the child its new owner
    // watches.
    if (m_process) m_process->kill_tree();
}

// Each stream is decoded by itself, so a character cut off at the end of standard output cannot
// mix with the first bytes of standard error. A child ended by a signal has no exit code and so
// counts as unsuccessful.
CommandOutcome outcome_of(const ChildReport& report) {
    return CommandOutcome{report.exit_code == 0, utf8_lossy(report.output_bytes) + utf8_lossy(report.error_bytes)};
}

Result<void> check_run_storage(const std::filesystem::path& run_directory, std::uint64_t reservation,
                               const std::optional<StorageGuard>& guard, std::uint64_t baseline) {
    TRY_ASSIGN(const std::uint64_t usage, runtime::directory_usage(run_directory));
    if (usage > reservation)
        return Error::of("Trevalune runtime allocation quota is exhausted (used=" + std::to_string(usage) +
                         ", max=" + std::to_string(reservation) + ")");
    TRY(runtime::verify_storage_headroom(run_directory, 0));
    if (!guard) return {};
    TRY(runtime::verify_storage_headroom(guard->watched_directory, 0));
    TRY_ASSIGN(const std::uint64_t watched_usage, runtime::directory_usage(guard->watched_directory));
    // Clamped because the values are unsigned: a baseline of 500 and a usage of 450 give 0, not a
    // huge number, while a usage of 700 gives 200.
    const std::uint64_t growth = watched_usage > baseline ? watched_usage - baseline : 0;
    if (growth > guard->max_growth_bytes) return Error::of("Trevalune subprocess storage growth quota is exhausted");
    return {};
}

Result<CommandOutcome> supervise(ReportChannel& reports, std::uint64_t timeout_secs, const SupervisionSteps& steps) {
    // Ended otherwise than by its exit: the tree goes, and the runner lets the waiter see it gone.
    const auto ended = [&](std::string text) -> Result<CommandOutcome> {
        // The kill comes first, since it is what lets the waiter finish. Whatever report then
        // arrives is discarded, so a late exit cannot replace the error.
        steps.kill_tree();
        (void)reports.receive_for(kKillSettleWait);
        return Error::of(std::move(text));
    };
    const auto finished = [&](const ChildReport& report) -> Result<CommandOutcome> {
        switch (report.kind) {
            case ChildReport::Kind::exited:
                return outcome_of(report);
            case ChildReport::Kind::failed:
                return ended("Process error: " + report.failure);
            case ChildReport::Kind::disconnected:
                break;
        }
        return ended(std::string(kMonitorDisconnectedText));
    };

    // Ten years stands in for "no time-out" and keeps the deadline from overflowing.
    const std::uint64_t bounded_secs = std::min<std::uint64_t>(timeout_secs, 315'360'000);
    const auto deadline = steps.now() + std::chrono::seconds(bounded_secs);
    for (;;) {
        const auto now = steps.now();
        if (now >= deadline) {
            // A report that is already waiting is the child's real end, not a time-out.
            if (auto report = reports.try_receive()) return finished(*report);
            // Names the caller's own number of seconds, not the bounded one.
            return ended(timed_out_text(timeout_secs));
        }
        // A time-out of 5 s gives waits of about 2, 2 and 1 s, each followed by the storage
        // checks.
        const auto wait = std::min<std::chrono::steady_clock::duration>(deadline - now, kSupervisionInterval);
        // Taken before the checks, so a child that has already reported is not failed for its
        // storage use.
        if (auto report = reports.receive_for(wait)) return finished(*report);
        if (auto checked = steps.checks(); !checked)
            return ended("Trevalune terminated the subprocess to protect local disk capacity: " + checked.error_text());
    }
}

Result<CommandOutcome> run_command_status_with_timeout_and_storage(const ProcessCommand& command,
                                                                   std::uint64_t timeout_secs,
                                                                   std::optional<StorageGuard> guard) {
    TRY_ASSIGN(runtime::ManagedDir run,
               runtime::ManagedDir::allocate_with_reservation("process", runtime::kProcessRunReservation));
    // The baseline is settled before the child starts, so that everything the child writes to the
    // watched folder counts as growth.
    std::uint64_t baseline = 0;
    if (guard && guard->usage_now) {
        baseline = *guard->usage_now;
    } else if (guard) {
        TRY_ASSIGN(baseline, runtime::directory_usage(guard->watched_directory));
    }
    // The child's temporary folder lies inside the run directory, so emptying it cannot touch the
    // lease, while the checks still count the whole run directory.
    TRY_ASSIGN(const std::filesystem::path temp, run.create_subfolder("tmp"));
    // Declared after `run` and so destroyed before it: the tree is killed before the run directory
    // is let go.
    TRY_ASSIGN(SupervisedChild child, SupervisedChild::start(command, temp));
    const SupervisionSteps steps{
        [] { return std::chrono::steady_clock::now(); },
        [&] { return check_run_storage(run.path(), run.reserved_max_bytes(), guard, baseline); },
        [&] { child.kill_tree(); },
    };
    return supervise(child.reports(), timeout_secs, steps);
}

}  // namespace trevalune::cli

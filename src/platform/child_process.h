#pragma once
// Child processes: one way to start a program, end it with everything it started, and reap it.
//
// Starting: everything the child needs is built before the fork (after it only async-signal-safe
// calls run); every signal is blocked across the fork and, in the child, every disposition is reset
// and the mask cleared; the child's standard streams are set up by a plan (a terminal, or three
// pipes); every other descriptor is closed; an exec failure comes back through a close-on-exec pipe
// as the system's error text. The child always leads a process group of its own, and gets the soft
// descriptor limit the program was started with (see descriptor_limit.h).
//
// Ownership: the owner of a ChildProcess kills and reaps. Dropping one that was not reaped sends
// kill_tree() and waits for the child, so no process outlives its owner unnoticed and no zombie is
// left. Exactly one waitpid(pid) per child, never waitpid(-1).

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/unique_fd.h"
#include "support/result.h"

namespace trevalune::platform {

struct ChildCommand {
    std::string program;            // a name without a slash is looked up on `environment`'s PATH
    std::vector<std::string> argv;  // argv[0] included
    Environment environment;
    std::vector<std::string> directories;  // tried in order; an empty list keeps this process's directory
    // When no directory of a non-empty list can be entered: stay in this process's directory, or
    // fail the spawn with the error of the last one tried.
    enum class NoDirectory { stay, fail } no_directory = NoDirectory::stay;
    // When not -1: the open file to run in place of `program` (execveat with AT_EMPTY_PATH), so
    // the file that runs is the file the caller checked. It stays open in the child on descriptor
    // 4, as the kernel needs for a "#!" file; the caller keeps its own descriptor.
    int program_fd = -1;
};

// How the child's standard streams are set up, between fork and exec.
class ChildStreams {
public:
    virtual ~ChildStreams() = default;
    // In the child, with signals reset: only async-signal-safe calls. Puts the child's streams on
    // 0, 1 and 2 (descriptors of its own it uses may lie anywhere, 0..2 included), makes the child
    // lead a process group, and returns 0, or the errno of the call that failed.
    virtual int set_up_in_child() const noexcept = 0;
};

// A session of its own (which also makes the child lead its process group), every standard stream
// on /dev/null: for programs started to outlive us, such as a terminal window or the update installer.
class DetachedStreams final : public ChildStreams {
public:
    static Result<DetachedStreams> open();
    int set_up_in_child() const noexcept override;

private:
    DetachedStreams() = default;
    UniqueFd m_null;
};

// The exit of a reaped child: its code, or the signal that ended it.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;
};

class ChildProcess {
public:
    // Starts `command` with the streams `streams` sets up. Texts holding a NUL byte, and variable
    // names that are empty or hold "=", are refused with the text of EINVAL before anything starts.
    static Result<std::unique_ptr<ChildProcess>> spawn(const ChildCommand& command, const ChildStreams& streams);

    // The piped plan: the child reads its standard input from `input` (or from /dev/null, and
    // `input` stays empty) and writes its output and errors to `output` and `errors`, each a pipe
    // whose other end only the child holds.
    struct Piped;
    enum class StandardInput { pipe, null };
    static Result<Piped> spawn_piped(const ChildCommand& command, StandardInput input = StandardInput::pipe);

    // Starts `command` in a session of its own with its standard streams on /dev/null, for a program
    // the user then owns (a terminal window, say): it is never killed, and a thread of its own reaps
    // it whenever it ends, so the caller does not wait.
    static Result<void> spawn_detached(const ChildCommand& command);

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }

    // Any thread: SIGKILL to the child's process group, to the child and to every descendant found
    // through /proc (collected before anything dies), unless the child has been reaped already (its
    // pid may then name an unrelated process).
    void kill_tree();

    // Any thread: blocks until the child has exited and reaps it; later calls return the same
    // status at once.
    ExitStatus reap();

    // Reaps the child when it has exited; nullopt while it runs.
    std::optional<ExitStatus> try_reap();

    // A descriptor that polls readable once the child has exited (a pidfd), without reaping it:
    // the pid, and with it the child's process group, stay ours until reap(). Fails on kernels
    // without pidfd_open (before 5.3); has_exited() then tells the same by asking.
    Result<UniqueFd> open_exit_watch() const;
    // Whether the child has exited, without reaping it. Any thread.
    bool has_exited();

    // Lets the child run on by itself: dropping its owner then neither kills nor reaps it. For a
    // program that is meant to outlive this one (an installer), never for one it waits for.
    void let_go() { m_let_go = true; }

private:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    void record(int wait_status);

    const pid_t m_pid;
    std::mutex m_mutex;                  // orders kill_tree against the reaping waitpid
    std::optional<ExitStatus> m_status;  // set once reaped
    bool m_let_go = false;
};

struct ChildProcess::Piped {
    std::unique_ptr<ChildProcess> process;
    UniqueFd input;   // write end of the child's standard input
    UniqueFd output;  // read end of its standard output
    UniqueFd errors;  // read end of its standard error
};

// In the child: moves `fd` above the standard streams when it lies on one, so that placing the
// streams cannot close it. Returns 0 or the errno of the failure.
int lift_above_standard_streams(int& fd) noexcept;

}  // namespace trevalune::platform

#pragma once
// The shell of one terminal session, started on the slave end of a pseudo terminal.
//
// Ownership: shared by the session, which kills it, and by the session's reader thread, which
// reaps it once the output has ended. Exactly one waitpid(pid) per shell, never waitpid(-1).
// The last owner kills and reaps a shell that nobody reaped (a spawn that failed half-way).

#include <sys/types.h>

#include <memory>
#include <mutex>

#include "pty/pseudo_terminal.h"
#include "pty/shell_command.h"
#include "support/result.h"

namespace trevalune::pty {

class ShellProcess {
public:
    // Forks and execs `command` as the leader of a new session and process group, with the
    // slave as its controlling terminal and standard streams and no other descriptor. An exec
    // failure comes back through a close-on-exec pipe as the system's error text.
    static Result<std::shared_ptr<ShellProcess>> spawn(const ShellCommand& command, const PseudoTerminal& terminal);

    ShellProcess(const ShellProcess&) = delete;
    ShellProcess& operator=(const ShellProcess&) = delete;
    ~ShellProcess();

    pid_t pid() const { return m_pid; }

    // SIGKILL to the shell's process group and to every descendant, unless the shell has been
    // reaped already (its pid may then name an unrelated process).
    void kill_tree();

    // Blocks until the shell has exited and reaps it; later calls return at once.
    void reap();

private:
    explicit ShellProcess(pid_t pid) : m_pid(pid) {}

    const pid_t m_pid;
    std::mutex m_mutex;  // orders kill_tree against the reaping waitpid
    bool m_reaped = false;
};

}  // namespace trevalune::pty

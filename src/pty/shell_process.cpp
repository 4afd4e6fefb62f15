#include "pty/shell_process.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace trevalune::pty {
namespace {

// The terminal plan: a session of its own, the slave as its controlling terminal and streams.
class TerminalStreams final : public platform::ChildStreams {
public:
    explicit TerminalStreams(int slave) : m_slave(slave) {}

    int set_up_in_child() const noexcept override {
        if (::setsid() < 0) return errno;
        int slave = m_slave;
        if (const int failure = platform::lift_above_standard_streams(slave)) return failure;
        if (::ioctl(slave, TIOCSCTTY, 0) < 0) return errno;
        for (int stream = 0; stream < 3; ++stream)
            if (::dup2(slave, stream) < 0) return errno;
        return 0;
    }

private:
    int m_slave;
};

}  // namespace

Result<std::shared_ptr<ShellProcess>> spawn_shell(const ShellCommand& command, const PseudoTerminal& terminal) {
    platform::ChildCommand child{command.program, command.argv, command.environment, {}};
    // A start directory that cannot be entered falls back to $HOME, then to where we are.
    if (command.working_directory) child.directories.push_back(*command.working_directory);
    if (const std::string* home = platform::find_variable(command.environment, "HOME"); home && !home->empty())
        child.directories.push_back(*home);
    TRY_ASSIGN(std::unique_ptr<ShellProcess> shell, ShellProcess::spawn(child, TerminalStreams(terminal.slave())));
    return std::shared_ptr<ShellProcess>(std::move(shell));
}

}  // namespace trevalune::pty

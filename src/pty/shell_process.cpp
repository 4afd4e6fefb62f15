#include "pty/shell_process.h"

#include "platform/terminal_device.h"

namespace trevalune::pty {

Result<std::shared_ptr<ShellProcess>> spawn_shell(const ShellCommand& command, const PseudoTerminal& terminal) {
    platform::ChildCommand child{command.program, command.argv, command.environment, {}};
    // A start directory that cannot be entered falls back to $HOME, then to where we are.
    if (command.working_directory) child.directories.push_back(*command.working_directory);
    if (const std::string* home = platform::find_variable(command.environment, "HOME"); home && !home->empty())
        child.directories.push_back(*home);
    TRY_ASSIGN(std::unique_ptr<ShellProcess> shell,
               ShellProcess::spawn(child, platform::TerminalStreams(terminal.slave())));
    return std::shared_ptr<ShellProcess>(std::move(shell));
}

}  // namespace trevalune::pty

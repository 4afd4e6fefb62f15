#include "pty/shell_command.h"

#include "platform/user_folders.h"
#include "support/unicode.h"

namespace trevalune::pty {
namespace {

// "Set-Location -LiteralPath '{dir}'" with PowerShell's quoting: a single quote is doubled.
std::string set_location_command(std::string_view dir) {
    std::string quoted;
    for (const char c : dir) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return "Set-Location -LiteralPath '" + quoted + "'";
}

}  // namespace

ShellCommand build_shell_command(const PtySpawnOptions& options, Environment base) {
    ShellCommand command;
    command.program = options.shell ? *options.shell : platform::default_shell();
    command.argv.push_back(command.program);
    command.environment = std::move(base);

    if (options.cwd) {
        const std::string_view dir = trim_white_space(*options.cwd);
        if (!dir.empty() && dir != ".") {
            // The cmd.exe row of the Windows rules has no POSIX counterpart: no shell here takes
            // "/Q /K", so every other shell simply starts in the directory.
            const std::string key = to_lower_full(command.program);
            if (key.find("pwsh") != std::string::npos) {
                command.argv.insert(command.argv.end(), {"-NoLogo", "-NoExit", "-WorkingDirectory", std::string(dir)});
            } else if (key.find("powershell") != std::string::npos) {
                command.argv.insert(command.argv.end(), {"-NoLogo", "-NoExit", "-Command", set_location_command(dir)});
            } else {
                command.working_directory = std::string(dir);
            }
        }
    }
    if (options.args) command.argv.insert(command.argv.end(), options.args->begin(), options.args->end());
    if (options.env)
        for (const auto& [name, value] : *options.env) set_variable(command.environment, name, value);
    set_variable(command.environment, "TERM", "xterm-256color");
    set_variable(command.environment, "COLORTERM", "truecolor");
    return command;
}

}  // namespace trevalune::pty

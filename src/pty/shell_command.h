#pragma once
// What a terminal session starts: the shell, its arguments, its environment and its directory,
// decided from the page's options before anything is started.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pty/pty_records.h"

namespace trevalune::pty {

// Variables in order; names are case-sensitive, as everywhere on POSIX.
using Environment = std::vector<std::pair<std::string, std::string>>;

struct ShellCommand {
    std::string program;            // also the first element of `argv`
    std::vector<std::string> argv;
    Environment environment;
    std::optional<std::string> working_directory;  // not set: the shell starts in $HOME
};

// This process's environment, in the order the system keeps it.
Environment process_environment();

// Sets `name` to `value`, replacing a variable of the same name in place.
void set_variable(Environment& environment, std::string_view name, std::string value);

// The value of `name`, when set.
const std::string* find_variable(const Environment& environment, std::string_view name);

// Shell: `options.shell` unchanged when given (even empty), else platform::default_shell().
// Environment: `base`, then `options.env`, then TERM=xterm-256color and COLORTERM=truecolor.
// A `cwd` that is blank or "." sets nothing. PowerShell (pwsh, which runs here too) is moved to
// the directory by its own arguments; any other shell gets it as its working directory.
ShellCommand build_shell_command(const PtySpawnOptions& options, Environment base);

}  // namespace trevalune::pty

#pragma once
// What a terminal session starts: the shell, its arguments, its environment and its directory,
// decided from the page's options before anything is started.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "pty/pty_records.h"

namespace trevalune::pty {

using platform::Environment;
using platform::find_variable;
using platform::process_environment;
using platform::set_variable;

struct ShellCommand {
    std::string program;  // also the first element of `argv`
    std::vector<std::string> argv;
    Environment environment;
    std::optional<std::string> working_directory;  // not set: the shell starts in $HOME
};

// Shell: `options.shell` unchanged when given (even empty), else platform::default_shell().
// Environment: `base`, then `options.env`, then TERM=xterm-256color and COLORTERM=truecolor.
// A `cwd` that is blank or "." sets nothing. PowerShell (pwsh, which runs here too) is moved to
// the directory by its own arguments; any other shell gets it as its working directory.
ShellCommand build_shell_command(const PtySpawnOptions& options, Environment base);

}  // namespace trevalune::pty

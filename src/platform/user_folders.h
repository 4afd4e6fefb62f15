#pragma once
// The user's folders, in their Linux form: $HOME or the passwd entry, XDG data home, temp dir.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace trevalune::platform {

// $HOME when set and not empty, else the passwd entry's home directory.
std::optional<std::filesystem::path> home_directory();

// The login shell of the passwd entry, when it names one.
std::optional<std::string> passwd_shell();

// ${XDG_DATA_HOME:-$HOME/.local/share}; a relative XDG_DATA_HOME is ignored.
std::optional<std::filesystem::path> data_home();

// Per-user application data directory: data_home()/{identifier}.
std::optional<std::filesystem::path> app_data_directory(std::string_view identifier);

// $TMPDIR when set and not empty, else /tmp. Never fails.
std::filesystem::path temp_directory();

}  // namespace trevalune::platform

namespace trevalune::platform {

// The shell a terminal starts when none is named: $SHELL trimmed (when valid UTF-8 and not blank),
// else the passwd entry's shell, else "/bin/sh".
std::string default_shell();

}  // namespace trevalune::platform

#pragma once
// The user's Downloads folder in its Linux form.

#include <filesystem>
#include <optional>

namespace trevalune::platform {

// XDG_DOWNLOAD_DIR of ${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs (a "$HOME/..." value or an
// absolute one; a value of $HOME itself means none), else $HOME/Downloads when that folder exists.
std::optional<std::filesystem::path> downloads_directory();

}  // namespace trevalune::platform

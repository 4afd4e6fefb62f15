/*
 * Finds the user's download folder from the desktop's user-dirs.dirs file, falling back to a fixed
 * name under home. The file is read line by line, its last well-formed entry is unquoted, and that
 * text is then turned into a path. Each unusable result becomes nullopt, which leads to the
 * fallback.
 */
#include "platform/download_folder.h"

#include <fstream>
#include <string>
#include <string_view>

#include "platform/user_folders.h"

namespace trevalune::platform {
namespace fs = std::filesystem;

namespace {

// The value of `XDG_DOWNLOAD_DIR="..."` in a user-dirs.dirs text, unquoted; nullopt when absent.
std::optional<std::string> download_entry(std::istream& in) {
    constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
    std::optional<std::string> found;
    for (std::string line; std::getline(in, line);) {
        std::string_view rest = line;
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        if (!rest.starts_with(kKey)) continue;
        rest.remove_prefix(kKey.size());
        if (rest.size() < 2 || rest.front() != '"') continue;
        std::string value;
        bool closed = false;
        for (std::size_t i = 1; i < rest.size(); ++i) {
            // A backslash takes the next character literally, so an escaped quote does not close
            // the value. One that ends the line escapes nothing, and the line is dropped as
            // unclosed.
            if (rest[i] == '\\' && i + 1 < rest.size()) {
                value += rest[++i];
            } else if (rest[i] == '"') {
                closed = true;
                break;
            } else {
                value += rest[i];
            }
        }
        if (closed) found = std::move(value);  // a later line wins, as when the file is sourced
    }
    return found;
}

std::optional<fs::path> configured_downloads(const fs::path& home) {
    fs::path config_home = home / ".config";
    // An empty or relative value is ignored and ~/.config stays in use.
    if (const auto xdg = environment_variable("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute())
        config_home = *xdg;
    std::ifstream in(config_home / "user-dirs.dirs");
    if (!in) return std::nullopt;
    const auto value = download_entry(in);
    if (!value) return std::nullopt;
    fs::path folder;
    if (*value == "$HOME") return std::nullopt;
    // Six is the length of "$HOME/": "$HOME/Files" leaves "Files", joined to home. No other
    // variable is expanded.
    if (value->starts_with("$HOME/"))
        folder = home / value->substr(6);
    else if (fs::path(*value).is_absolute())
        folder = *value;
    else
        return std::nullopt;
    // Compared as text, without touching the disk: with home /home/u, a value of /home/./u means
    // none too.
    if (folder.lexically_normal() == home.lexically_normal()) return std::nullopt;
    return folder;
}

}  // namespace

std::optional<fs::path> downloads_directory() {
    const auto home = home_directory();
    if (!home) return std::nullopt;
    // A configured folder is returned without checking that it exists; only the fallback is
    // checked.
    if (auto configured = configured_downloads(*home)) return configured;
    std::error_code ignored;
    if (fs::is_directory(*home / "Downloads", ignored)) return *home / "Downloads";
    return std::nullopt;
}

}  // namespace trevalune::platform

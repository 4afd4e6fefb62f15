/*
 * Builds the ordered list of places where a CLI login may lie, from the home folder, the XDG
 * configuration folder and APPDATA. A base that is unknown or unusable just leaves its group out,
 * so the list can be empty.
 */
#include "cli/cli_config_paths.h"

#include "platform/user_folders.h"
#include "support/unicode.h"

namespace trevalune::cli {
namespace {

std::optional<std::filesystem::path> config_home() {
    // An unset, empty or relative value falls through to $HOME/.config.
    if (auto xdg = platform::environment_variable("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
        std::filesystem::path path(*xdg);
        if (path.is_absolute()) return path;
    }
    if (auto home = platform::home_directory()) return *home / ".config";
    return std::nullopt;
}

}  // namespace

std::vector<std::filesystem::path> cli_config_paths() {
    std::vector<std::filesystem::path> paths;
    if (auto home = platform::home_directory()) {
        // These three must stay first and stay three: read_cli_config gives positions 0 to 2
        // precedence over tokenless files further down.
        for (const char* name : {"config.json", "auth.json", "session.json"})
            paths.push_back(*home / ".corventis" / name);
    }
    if (auto base = config_home()) {
        paths.push_back(*base / "corventis-cli" / "config.json");
        paths.push_back(*base / "corventis-cli-nodejs" / "Config" / "config.json");
        paths.push_back(*base / "corventis-cli-nodejs" / "config.json");
    }
    // Only an absolute folder: logout deletes these, and a relative one would point into whatever
    // the current directory is.
    if (auto appdata = platform::environment_variable("APPDATA");
        appdata && is_valid_utf8(*appdata) && std::filesystem::path(*appdata).is_absolute()) {
        const std::filesystem::path base(*appdata);
        paths.push_back(base / "corventis-cli-nodejs" / "Config" / "config.json");
        paths.push_back(base / "corventis-cli" / "config.json");
    }
    return paths;
}

}  // namespace trevalune::cli

#pragma once
// Where the Corventis CLI may keep its login: the JSON files it writes, in the order they are
// consulted. The sign-in state reads them; logout deletes every one that exists.

#include <filesystem>
#include <vector>

namespace trevalune::cli {

// In this order, each group only when its base folder is known; nothing is tested for existence:
//   $HOME/.corventis/{config.json, auth.json, session.json};
//   ${XDG_CONFIG_HOME:-$HOME/.config}/{corventis-cli/config.json, corventis-cli-nodejs/Config/config.json,
//   corventis-cli-nodejs/config.json} (XDG_CONFIG_HOME only when absolute);
//   $APPDATA/{corventis-cli-nodejs/Config/config.json, corventis-cli/config.json} when APPDATA is set,
//   valid UTF-8 and absolute (normally it is unset). A file named twice stays twice.
std::vector<std::filesystem::path> cli_config_paths();

}  // namespace trevalune::cli

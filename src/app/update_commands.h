#pragma once
// The commands that check for, download and install an update of the program, and their argument
// records.

#include <string>
#include <tuple>

#include "app/command_table.h"

namespace trevalune::commands {

struct DownloadUpdateArgs {
    std::string url;
    std::string sha256;
    std::string signature_url;
    static constexpr auto keys() {
        return std::tuple{arg("url", &DownloadUpdateArgs::url), arg("sha256", &DownloadUpdateArgs::sha256),
                          arg("signatureUrl", &DownloadUpdateArgs::signature_url)};
    }
};

struct InstallUpdateArgs {
    std::string path;
    static constexpr auto keys() { return std::tuple{arg("path", &InstallUpdateArgs::path)}; }
};

Result<Json> check_trevalune_update(AppHandle& app, NoArgs args);
Result<Json> download_trevalune_update(AppHandle& app, DownloadUpdateArgs args);
Result<Json> install_trevalune_update(AppHandle& app, InstallUpdateArgs args);

}  // namespace trevalune::commands

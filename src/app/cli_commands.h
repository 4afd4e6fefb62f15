#pragma once
// The commands that find, install, update and drive the Corventis CLI and its account, and their
// argument records.

#include <optional>
#include <string>
#include <tuple>

#include "app/command_table.h"

namespace trevalune::commands {

// The CLI to run; absent or null: the one detection finds.
struct CliPathArgs {
    std::optional<std::string> cli_path;
    static constexpr auto keys() { return std::tuple{arg("cliPath", &CliPathArgs::cli_path)}; }
};

struct CorventisLoginArgs {
    std::optional<std::string> cli_path;
    std::string email;
    std::string password;
    static constexpr auto keys() {
        return std::tuple{arg("cliPath", &CorventisLoginArgs::cli_path), arg("email", &CorventisLoginArgs::email),
                          arg<ArgRead::secret>("password", &CorventisLoginArgs::password)};
    }
};

struct CorventisAuthStatusArgs {
    bool verify = true;  // absent or null: true
    static constexpr auto keys() {
        return std::tuple{arg<ArgRead::defaulted>("verify", &CorventisAuthStatusArgs::verify)};
    }
};

struct CorventisHttpProxyArgs {
    std::string method;
    std::string url;
    std::optional<std::string> token;
    std::optional<std::string> body;
    static constexpr auto keys() {
        return std::tuple{arg("method", &CorventisHttpProxyArgs::method), arg("url", &CorventisHttpProxyArgs::url),
                          arg<ArgRead::secret>("token", &CorventisHttpProxyArgs::token),
                          arg("body", &CorventisHttpProxyArgs::body)};
    }
};

Result<Json> detect_corventis_cli(AppHandle& app, NoArgs args);
Result<Json> get_bundled_cli_status(AppHandle& app, NoArgs args);
Result<Json> install_bundled_cli(AppHandle& app, NoArgs args);
Result<Json> run_corventis_update(AppHandle& app, CliPathArgs args);
Result<NetworkStart> corventis_http_proxy(AppHandle& app, CorventisHttpProxyArgs args);
Result<Json> corventis_auth_status(AppHandle& app, CorventisAuthStatusArgs args);
// corventis_auth_status's answer when its check does not return.
Json corventis_auth_status_fallback(std::string message);
Result<Json> corventis_auth_token(AppHandle& app, NoArgs args);
Result<Json> launch_corventis_login(AppHandle& app, CliPathArgs args);
Result<Json> corventis_login(AppHandle& app, CorventisLoginArgs args);
Result<Json> corventis_logout(AppHandle& app, CliPathArgs args);

}  // namespace trevalune::commands

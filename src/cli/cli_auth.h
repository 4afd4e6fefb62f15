#pragma once
// The CLI's sign-in state, read afresh from its configuration files at every call: which file holds
// the current login, the token the page attaches to its requests to the maker's services, and the
// status the account panel and the sign-in banner show, optionally checked with the account
// service. The program never writes these files; logout deletes them.
//
// The token goes only into the two verification headers and the token command's own answer: never
// into a status record, a log line or an error text.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace trevalune::cli {

inline constexpr std::string_view kAuthCliNotFoundText =
    "Corventis CLI not found. Install with: npm install -g corventis-cli";
inline constexpr std::string_view kNotLoggedInText = "Not logged in. Run corventis login in the Main Agent terminal.";
inline constexpr std::string_view kSessionExpiredText = "Session expired or invalid. Run corventis login again.";
inline constexpr std::string_view kUnnamedUser = "Corventis user";
inline constexpr std::string_view kSubscriptionPath = "/api/user/subscription";
// The whole verification exchange, redirects included.
inline constexpr std::chrono::seconds kAuthCheckTimeout{8};

struct CorventisAuthStatus {
    bool cli_installed = false;
    bool has_token = false;
    bool authenticated = false;
    std::optional<std::string> email;
    std::optional<std::string> user_id;
    std::optional<std::string> plan;
    std::string api_url;
    std::string models_api_url;
    std::string message;
};
// Every key in this order, absent values as null.
Json to_json(const CorventisAuthStatus& status);

// Whether a configuration value holds a token: the first of authToken, token, accessToken that is a
// string, not blank once trimmed (a blank one means none; the later keys are not tried).
bool config_has_auth_token(const Json& config);

// The configuration value of the current login, or none. Every candidate file is read: missing,
// unreadable, non-UTF-8, non-strict JSON (a byte-order mark included) and retired ones
// (credentialsRetired true, also inside `data`) are passed over; a `data` object stands for its
// document. While any candidate of $HOME/.corventis is left, or any holds a token, tokenless files
// further down the list are dropped. The newest wins; on equal times one with a token, then the
// lower index.
std::optional<Json> read_cli_config();

// The trimmed token of the current login, or none.
std::optional<std::string> get_auth_token();

// `value` trimmed and without its trailing "/" characters; `fallback` when nothing is left.
std::string trim_api_url(std::string_view value, std::string_view fallback);

// The sign-in status: whether a CLI is found, the current login, and with `verify` the account
// service's word on its token (8 s; 401 or 403 end the session, every other failure leaves it
// standing). Never fails.
CorventisAuthStatus get_auth_status(bool verify);

}  // namespace trevalune::cli

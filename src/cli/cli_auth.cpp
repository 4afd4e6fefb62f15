/*
 * Works out who is signed in to the CLI from its configuration files and, on request, from the
 * account service. get_auth_status drives it: read_cli_config turns the known paths into
 * candidates and picks one, and the token, user details and service URLs all come from that single
 * value. With verify set, the token is sent to the account service, whose answer can end the
 * session or replace the plan. The JSON lookups give nothing for a missing key or a wrong type, so
 * their callers need no checks of their own.
 */
#include "cli/cli_auth.h"

#include <sys/stat.h>

#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <vector>

#include "cli/cli_config_paths.h"
#include "cli/cli_discovery.h"
#include "cli/http_proxy.h"
#include "platform/outside_file.h"
#include "support/service_hosts.h"
#include "support/unicode.h"

namespace trevalune::cli {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The value under `key` when `value` is an object holding it.
const Json* member(const Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

// The first of `keys` whose value is a string; a key holding another type does not count.
std::optional<std::string> first_string(const Json& value, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys)
        if (const Json* found = member(value, key); found && found->is_string()) return found->get<std::string>();
    return std::nullopt;
}

// The first string of `keys` inside the object under `outer`.
std::optional<std::string> nested_string(const Json& value, std::string_view outer,
                                         std::initializer_list<std::string_view> keys) {
    // An outer value that is missing or not an object gives nothing, since first_string looks keys
    // up through member.
    const Json* inner = member(value, outer);
    return inner ? first_string(*inner, keys) : std::nullopt;
}

std::optional<std::string> first_found(std::optional<std::string> preferred, std::optional<std::string> otherwise) {
    return preferred ? std::move(preferred) : std::move(otherwise);
}

// A non-string is skipped but a blank string ends the search: {"authToken": 5, "token": " abc "}
// gives "abc", while {"authToken": " ", "token": "abc"} gives none.
std::optional<std::string> token_of(const Json& config) {
    for (const std::string_view key : {"authToken", "token", "accessToken"}) {
        const Json* found = member(config, key);
        if (!found || !found->is_string()) continue;
        const std::string_view trimmed = trim_white_space(found->get_ref<const std::string&>());
        if (trimmed.empty()) return std::nullopt;  // a blank first string: no token, the rest unread
        return std::string(trimmed);
    }
    return std::nullopt;
}

bool is_retired(const Json& value) {
    const Json* marker = member(value, "credentialsRetired");
    // Only the boolean true retires a login; the string "true" or the number 1 does not.
    return marker && marker->is_boolean() && marker->get<bool>();
}

struct Candidate {
    Json config;
    struct timespec modified;
    bool has_token;
    std::size_t index;
};

// Later times first, then a token, then the lower index.
bool chosen_before(const Candidate& a, const Candidate& b) {
    // The indexes are swapped between the two sides so that the lower one wins under ">": with
    // a.index 0 and b.index 3, all else equal, 3 > 0 puts a first.
    return std::tuple(a.modified.tv_sec, a.modified.tv_nsec, a.has_token, b.index) >
           std::tuple(b.modified.tv_sec, b.modified.tv_nsec, b.has_token, a.index);
}

// The configuration value that the file at `path` contributes, when it is usable and not retired.
std::optional<Candidate> read_candidate(const std::filesystem::path& path, std::size_t index) {
    auto file = platform::read_outside_file(path);
    if (!file || !is_valid_utf8(file->bytes) || file->bytes.starts_with(kByteOrderMark)) return std::nullopt;
    JsonReading reading = read_json(file->bytes, {});
    if (reading.error) return std::nullopt;
    Json document = std::move(reading.value);
    // The outer marker is tested before unwrapping, because the outer document is discarded once
    // its data object takes its place.
    if (is_retired(document)) return std::nullopt;
    if (const Json* data = member(document, "data"); data && data->is_object()) {
        if (is_retired(*data)) return std::nullopt;
        // data points into document, so the inner value is copied out before the assignment
        // destroys what it points to.
        Json inner = *data;
        document = std::move(inner);
    }
    // Computed before the return, because the braces evaluate left to right and document is
    // already moved from when the later members are filled.
    const bool has_token = config_has_auth_token(document);
    return Candidate{std::move(document), file->status.st_mtim, has_token, index};
}

// Only the account service host, written exactly as "https://{host}" followed by "/" or nothing:
// no port, no user information, no trailing dot.
bool names_account_host(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (!url.starts_with(kScheme)) return false;
    const std::string_view rest = url.substr(kScheme.size());
    // The whole text up to the first "/" is compared, so a port or a user name stays in it and
    // makes the comparison fail. Upper case in the host is accepted.
    return to_lower_ascii(rest.substr(0, rest.find('/'))) == kAccountServiceHost;
}

// The account service base URL: the configured one when the token may go there, else the default.
std::string account_api_url(const Json& config) {
    const auto configured = first_string(config, {"apiUrl", "api_url"});
    if (!configured) return std::string(kDefaultAccountApiUrl);
    std::string url = trim_api_url(*configured, kDefaultAccountApiUrl);
    // The check runs on the full address that verify_token will request, but the base alone is
    // returned. A configured URL that fails either test is replaced by the default without an
    // error.
    if (token_bearing_url_allowed(url + std::string(kSubscriptionPath)) && names_account_host(url)) return url;
    return std::string(kDefaultAccountApiUrl);
}

// Unlike the account URL, this one is not tied to a host; here it is only reported in the status,
// and verify_token does not use it.
std::string models_api_url(const Json& config) {
    const auto configured = first_string(config, {"modelsApiUrl", "models_api_url"});
    return configured ? trim_api_url(*configured, kDefaultModelsApiUrl) : std::string(kDefaultModelsApiUrl);
}

// What the account service said of a token.
struct Verification {
    bool expired = false;
    std::optional<std::string> plan;  // from an accepting answer only
};

Verification verify_token(const std::string& api_url, const std::string& token) {
    platform::HttpRequest request;
    request.url = api_url + std::string(kSubscriptionPath);
    request.protocols = platform::HttpRequest::Protocols::https_only;
    request.total_timeout = kAuthCheckTimeout;
    request.body_limit = kResponseTextLimit;
    request.over_limit = platform::HttpRequest::OverLimit::stop;
    add_token_headers(request, token);
    request.headers.emplace_back("Accept", "application/json");
    // A refused token or URL, and every exchange that ends without an answer, leave the local
    // token standing.
    const auto sent = send_with_token(std::move(request), token, kMaxRedirects);
    // An empty Verification means not expired and no plan, so get_auth_status keeps what the files
    // said.
    if (!sent || !sent->answered()) return {};
    const platform::HttpResponse& answer = sent->response();
    if (answer.status == 401 || answer.status == 403) return {.expired = true, .plan = std::nullopt};
    // Other errors, such as 404 or 500, say nothing about the token; only 401 and 403 above count
    // as a refusal.
    if (answer.status >= 400) return {};
    const JsonReading body = read_json(response_text(answer), {});
    if (body.error) return {};
    return {.expired = false, .plan = nested_string(body.value, "subscription", {"plan"})};
}

}  // namespace

Json to_json(const CorventisAuthStatus& status) {
    return Json{
        {"cliInstalled", status.cli_installed},
        {"hasToken", status.has_token},
        {"authenticated", status.authenticated},
        {"email", json_or_null(status.email)},
        {"userId", json_or_null(status.user_id)},
        {"plan", json_or_null(status.plan)},
        {"apiUrl", status.api_url},
        {"modelsApiUrl", status.models_api_url},
        {"message", status.message},
    };
}

bool config_has_auth_token(const Json& config) { return token_of(config).has_value(); }

std::optional<Json> read_cli_config() {
    std::vector<Candidate> kept;
    const auto paths = cli_config_paths();
    // The index is the position in cli_config_paths, which serves both as the last tie-breaker and
    // as the mark of the CLI's own folder.
    for (std::size_t index = 0; index < paths.size(); ++index)
        if (auto candidate = read_candidate(paths[index], index)) kept.push_back(std::move(*candidate));

    // A login of the CLI's own folder, or any token, outranks tokenless files further down the list.
    const bool anchored =
        std::any_of(kept.begin(), kept.end(), [](const Candidate& c) { return c.index <= 2 || c.has_token; });
    // Positions 0 to 2 are the $HOME/.corventis files when the home folder is known, so reordering
    // cli_config_paths changes this rule. Example: a tokenless file at 0 beats a newer tokenless
    // file at 4, because the latter is dropped before times are compared.
    if (anchored) std::erase_if(kept, [](const Candidate& c) { return c.index > 2 && !c.has_token; });

    if (kept.empty()) return std::nullopt;
    // chosen_before takes the place of "less than", so the minimum is the preferred candidate. The
    // list must not be empty here, as the result is dereferenced.
    return std::move(std::min_element(kept.begin(), kept.end(), chosen_before)->config);
}

std::optional<std::string> get_auth_token() {
    const auto config = read_cli_config();
    return config ? token_of(*config) : std::nullopt;
}

std::string trim_api_url(std::string_view value, std::string_view fallback) {
    // White space goes first, then the slashes: " host// " gives "host", and "/" alone gives the
    // fallback.
    std::string_view url = trim_white_space(value);
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url.empty() ? fallback : url);
}

CorventisAuthStatus get_auth_status(bool verify) {
    CorventisAuthStatus status;
    status.cli_installed = detect_best_cli().has_value();
    // Without a login the value is null, on which every lookup finds nothing, so both URLs still
    // get their defaults.
    const Json config = read_cli_config().value_or(Json(nullptr));
    status.api_url = account_api_url(config);
    status.models_api_url = models_api_url(config);
    const auto token = token_of(config);

    // Tested before the token, so without a CLI the status says has_token false even when a file
    // holds one. The URLs are already set for these early returns.
    if (!status.cli_installed) {
        status.message = kAuthCliNotFoundText;
        return status;
    }
    if (!token) {
        status.message = kNotLoggedInText;
        return status;
    }
    status.has_token = true;
    status.authenticated = true;
    status.email = first_found(first_string(config, {"email"}), nested_string(config, "user", {"email"}));
    // A bare "id" is the last choice at the top level but the first inside "user".
    status.user_id = first_found(first_string(config, {"userId", "user_id", "id"}),
                                 nested_string(config, "user", {"id", "userId", "user_id"}));
    // Here the nested value is preferred over the top-level one, the reverse of email and user id.
    status.plan = first_found(nested_string(config, "subscription", {"plan"}), first_string(config, {"plan"}));

    if (verify) {
        Verification verified = verify_token(status.api_url, *token);
        if (verified.expired) {
            // has_token and the user details stay filled, so an expired session differs from never
            // having logged in.
            status.authenticated = false;
            status.message = kSessionExpiredText;
            return status;
        }
        // The service's plan replaces the local one only when it names one; otherwise the plan
        // from the file stays.
        if (verified.plan) status.plan = std::move(verified.plan);
    }
    status.message = "Logged in as " + (status.email ? *status.email : std::string(kUnnamedUser));
    return status;
}

}  // namespace trevalune::cli

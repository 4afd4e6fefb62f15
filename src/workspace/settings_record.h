#pragma once
// The application settings: the user's preferences and the base addresses of two remote services,
// ten keys stored in settings.json. The back end stores and returns them; only the page acts on them.

#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace trevalune {

// HTTPS root address of the code-analysis service Veltrane (no path, no trailing slash).
std::string default_veltrane_url();
// The account service's HTTPS root address followed by "/api/template-service".
std::string default_template_url();
// "report".
std::string default_tools_tab();

// The address of the former template host, which stored settings may still name.
inline constexpr std::string_view kRetiredTemplateUrl = "https://templates.corventis.io";

// A value-initialised AppSettings holds the defaults of a new record. A stored record that lacks a
// key reads differently for some keys (see the decoder): `comfortPromptEnabled` then reads false,
// `theme` and `showReportPanel` are required.
struct AppSettings {
    std::string theme = "corventis-dark";
    std::optional<std::string> default_shell;
    std::optional<std::string> corventis_cli_path;
    bool show_report_panel = true;
    std::optional<std::string> last_workspace_id;
    std::string veltrane_url = default_veltrane_url();
    std::string template_url = default_template_url();
    bool comfort_prompt_enabled = true;
    bool kiv_auto_route = true;
    std::string tools_tab = default_tools_tab();

    bool operator==(const AppSettings&) const = default;
};

// The ten keys in their order, absent optionals as null. The diagnostics export embeds this value
// (with its keys sorted).
Json to_json(const AppSettings& settings);

// settings.json: pretty-printed with two-space indentation, no line break at the end.
std::string settings_file_text(const AppSettings& settings);

// Reads the content of settings.json: exactly one record, nothing after it; a repeated key or a
// byte-order mark fails.
Result<AppSettings> parse_settings_file(std::string_view text);

// A `templateUrl` naming the retired template host (trailing slashes aside, same bytes otherwise)
// becomes the current default.
void migrate_retired_template_url(AppSettings& settings);

template <>
struct JsonDecoder<AppSettings> {
    static Result<AppSettings> decode(const Json& value);
};

}  // namespace trevalune

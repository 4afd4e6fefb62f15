/*
 * Converts the application settings between their in-memory record and JSON text, and supplies
 * fallbacks for keys a stored record may lack. Reading parses the text into a document and decodes
 * that, stopping at the first step that fails; writing builds an object and prints it. Replacing a
 * retired service address is a separate step on a record already in memory, so parsing alone
 * leaves the old address in place.
 */
#include "workspace/settings_record.h"

#include "support/service_hosts.h"

namespace trevalune {

std::string default_veltrane_url() { return std::string(kDefaultVeltraneUrl); }

std::string default_template_url() { return std::string(kDefaultAccountApiUrl) + "/api/template-service"; }

std::string default_tools_tab() { return "report"; }

Result<AppSettings> JsonDecoder<AppSettings>::decode(const Json& value) {
    TRY_ASSIGN(const RecordFields fields,
               RecordFields::open(value, "AppSettings",
                                  {"theme", "defaultShell", "corventisCliPath", "showReportPanel", "lastWorkspaceId",
                                   "veltraneUrl", "templateUrl", "comfortPromptEnabled", "kivAutoRoute", "toolsTab"}));
    // Every member is assigned below, so the new-record defaults it starts with never survive a
    // successful decode. A fallback for a missing key has to be given here, not in the struct.
    AppSettings settings;
    TRY_ASSIGN(settings.theme, fields.required<std::string>("theme"));
    TRY_ASSIGN(settings.default_shell, fields.optional<std::string>("defaultShell"));
    TRY_ASSIGN(settings.corventis_cli_path, fields.optional<std::string>("corventisCliPath"));
    TRY_ASSIGN(settings.show_report_panel, fields.required<bool>("showReportPanel"));
    TRY_ASSIGN(settings.last_workspace_id, fields.optional<std::string>("lastWorkspaceId"));
    TRY_ASSIGN(settings.veltrane_url, fields.with_default<std::string>("veltraneUrl", default_veltrane_url()));
    TRY_ASSIGN(settings.template_url, fields.with_default<std::string>("templateUrl", default_template_url()));
    // A record stored before the comfort prompt existed keeps it off.
    TRY_ASSIGN(settings.comfort_prompt_enabled, fields.with_default<bool>("comfortPromptEnabled", false));
    TRY_ASSIGN(settings.kiv_auto_route, fields.with_default<bool>("kivAutoRoute", true));
    TRY_ASSIGN(settings.tools_tab, fields.with_default<std::string>("toolsTab", default_tools_tab()));
    return settings;
}

// The key names must match those in the decoder. If one side alone were renamed, an optional or
// defaulted value would be lost on the next read, and a required one would make the record
// unreadable.
Json to_json(const AppSettings& settings) {
    Json out = Json::object();
    out["theme"] = settings.theme;
    out["defaultShell"] = json_or_null(settings.default_shell);
    out["corventisCliPath"] = json_or_null(settings.corventis_cli_path);
    out["showReportPanel"] = settings.show_report_panel;
    out["lastWorkspaceId"] = json_or_null(settings.last_workspace_id);
    out["veltraneUrl"] = settings.veltrane_url;
    out["templateUrl"] = settings.template_url;
    out["comfortPromptEnabled"] = settings.comfort_prompt_enabled;
    out["kivAutoRoute"] = settings.kiv_auto_route;
    out["toolsTab"] = settings.tools_tab;
    return out;
}

std::string settings_file_text(const AppSettings& settings) { return to_pretty_json(to_json(settings)); }

// A failure of either step is passed on; no default record is put in its place, so the caller
// decides what follows.
Result<AppSettings> parse_settings_file(std::string_view text) {
    TRY_ASSIGN(const Json document, parse_json_document(text));
    return decode_json<AppSettings>(document);
}

void migrate_retired_template_url(AppSettings& settings) {
    // A view into the string that may be replaced, so it must not be read after the assignment.
    // Slashes are dropped for the comparison only: an address that does not match keeps its own.
    std::string_view address = settings.template_url;
    while (address.ends_with('/')) address.remove_suffix(1);
    if (address == kRetiredTemplateUrl) settings.template_url = default_template_url();
}

}  // namespace trevalune

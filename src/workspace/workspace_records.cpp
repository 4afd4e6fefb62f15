/*
 * Converts workspace records between JSON text and C++ values. Reading starts in
 * parse_workspace_file and descends from the workspace through its layout to panes and roles;
 * TRY_ASSIGN passes the first failure straight up, so no half-filled record is returned. Writing
 * builds the tree with the to_json overloads and prints it in workspace_file_text. The key names
 * in a decoder and in its writer must stay the same, or a saved file would no longer load.
 */
#include "workspace/workspace_records.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace trevalune {
namespace {

// Serves both directions: role_named searches it by text, pane_role_name by value. A new PaneRole
// needs a row here, or it would be written as "custom" and come back as PaneRole::custom. Its name
// also belongs in the list that role_named puts in its error.
constexpr std::pair<PaneRole, std::string_view> kRoleNames[] = {
    {PaneRole::main_agent, "mainAgent"},
    {PaneRole::dev, "dev"},
    {PaneRole::shell, "shell"},
    {PaneRole::git, "git"},
    {PaneRole::logs, "logs"},
    {PaneRole::bridge, "bridge"},
    {PaneRole::custom, "custom"},
};

// The comparison is exact, so "mainAgent" gives main_agent while "mainagent" gives the error.
Result<PaneRole> role_named(std::string_view name) {
    for (const auto& [role, role_name] : kRoleNames)
        if (role_name == name) return role;
    return unknown_variant(name, {"mainAgent", "dev", "shell", "git", "logs", "bridge", "custom"});
}

// A pane's share of the split, read as any JSON number.
struct SizeWeight {
    // Wrapping the number in a type of its own lets fields.required choose the range-checked
    // decoder below, without changing how a plain float decodes.
    float value = 0.0f;
};

// The shortest decimal digits that read back as `weight`, carried in a double that to_compact_json
// and to_pretty_json print with exactly those digits (1 comes out as 1.0, 0.62 as 0.62).
Json encode_weight(float weight) {
    // The shortest form of a float takes far fewer than 64 characters, so to_chars cannot run out
    // of room and its error code is not examined.
    char buffer[64];
    const auto digits = std::to_chars(buffer, buffer + sizeof buffer, weight);
    // Widening the float directly would expose its rounding: 0.62f as a double is
    // 0.62000000476837. Parsing the short digits "0.62" gives the double nearest to 0.62 instead.
    double wide = 0.0;
    std::from_chars(buffer, digits.ptr, wide);
    return Json(wide);
}

}  // namespace

// Read wide and rounded to the nearest 32-bit float. A number beyond the float range is refused: it
// would become infinity, which cannot be written back as a JSON number.
template <>
struct JsonDecoder<SizeWeight> {
    static Result<SizeWeight> decode(const Json& value) {
        if (!value.is_number()) return invalid_type(value, "f32");
        const double wide = value.get<double>();
        constexpr double kFloatMax = std::numeric_limits<float>::max();
        // Half a unit in the last place above the largest float: from here on rounding gives infinity.
        constexpr double kRoundsToInfinity = kFloatMax + 0x1p103;
        // Example: 3.4028236e38 lies above the limit and is refused, while 3.4028235e38 lies just
        // below it and is accepted.
        if (!std::isfinite(wide) || std::fabs(wide) >= kRoundsToInfinity)
            return invalid_value(value, "a weight within the range of a 32-bit float");
        // Between the largest float and the limit, rounding to nearest still gives the largest
        // float. The result is set by hand because C++ leaves the cast of a double beyond the
        // float range undefined; copysign keeps the sign, so -3.4028235e38 becomes the lowest
        // float.
        if (std::fabs(wide) > kFloatMax) return SizeWeight{static_cast<float>(std::copysign(kFloatMax, wide))};
        return SizeWeight{static_cast<float>(wide)};
    }
};

std::string_view pane_role_name(PaneRole role) {
    for (const auto& [each, name] : kRoleNames)
        if (each == role) return name;
    // All seven declared roles have a row, so this is reached only by a value outside the
    // enumerators, such as a cast integer.
    return "custom";
}

std::string default_preset() { return "agentDev"; }

// Two forms are accepted, so "git" and {"git": null} both give PaneRole::git.
Result<PaneRole> JsonDecoder<PaneRole>::decode(const Json& value) {
    if (value.is_string()) return role_named(value.get_ref<const std::string&>());
    if (!value.is_object()) return invalid_type(value, "string or map");
    // The externally tagged form of a unit variant: {"git": null}.
    if (value.size() != 1) return invalid_value(value, "map with a single key");
    const auto entry = value.begin();
    // The key is resolved before its value is checked, so {"nope": 1} reports the unknown role and
    // not the number.
    TRY_ASSIGN(PaneRole role, role_named(entry.key()));
    if (!entry.value().is_null()) return invalid_type(entry.value(), "unit variant");
    return role;
}

// Fields are read in the order below and the first failure returns. When both role and isMain have
// the wrong type, the error is the one for role.
Result<PaneDefinition> JsonDecoder<PaneDefinition>::decode(const Json& value) {
    TRY_ASSIGN(const RecordFields fields,
               RecordFields::open(value, "PaneDefinition",
                                  {"id", "role", "title", "cwd", "startupCommand", "isMain", "sizeWeight"}));
    PaneDefinition pane;
    TRY_ASSIGN(pane.id, fields.required<std::string>("id"));
    TRY_ASSIGN(pane.role, fields.required<PaneRole>("role"));
    TRY_ASSIGN(pane.title, fields.required<std::string>("title"));
    TRY_ASSIGN(pane.cwd, fields.required<std::string>("cwd"));
    // The writer puts null for a pane without a command, so null has to read back as absent here
    // for a saved pane to load again.
    TRY_ASSIGN(pane.startup_command, fields.optional<std::string>("startupCommand"));
    TRY_ASSIGN(pane.is_main, fields.required<bool>("isMain"));
    TRY_ASSIGN(const SizeWeight weight, fields.required<SizeWeight>("sizeWeight"));
    pane.size_weight = weight.value;
    return pane;
}

Result<LayoutDefinition> JsonDecoder<LayoutDefinition>::decode(const Json& value) {
    TRY_ASSIGN(const RecordFields fields, RecordFields::open(value, "LayoutDefinition", {"direction", "panes"}));
    LayoutDefinition layout;
    TRY_ASSIGN(layout.direction, fields.required<std::string>("direction"));
    TRY_ASSIGN(layout.panes, fields.required<std::vector<PaneDefinition>>("panes"));
    return layout;
}

Result<CorventisSettings> JsonDecoder<CorventisSettings>::decode(const Json& value) {
    TRY_ASSIGN(const RecordFields fields,
               RecordFields::open(value, "CorventisSettings", {"debugMode", "autoApprove", "autoSave", "cliPath"}));
    // The member defaults, auto_save = true among them, do not survive decoding: the three flags
    // are required and overwritten, and a record that omits one fails.
    CorventisSettings settings;
    TRY_ASSIGN(settings.debug_mode, fields.required<bool>("debugMode"));
    TRY_ASSIGN(settings.auto_approve, fields.required<bool>("autoApprove"));
    TRY_ASSIGN(settings.auto_save, fields.required<bool>("autoSave"));
    TRY_ASSIGN(settings.cli_path, fields.optional<std::string>("cliPath"));
    return settings;
}

Result<WorkspaceDefinition> JsonDecoder<WorkspaceDefinition>::decode(const Json& value) {
    TRY_ASSIGN(const RecordFields fields,
               RecordFields::open(value, "WorkspaceDefinition",
                                  {"id", "name", "rootPath", "preset", "layout", "corventis", "updatedAt"}));
    WorkspaceDefinition workspace;
    TRY_ASSIGN(workspace.id, fields.required<std::string>("id"));
    TRY_ASSIGN(workspace.name, fields.required<std::string>("name"));
    TRY_ASSIGN(workspace.root_path, fields.required<std::string>("rootPath"));
    // The one workspace key with a fallback. A record without it loads as "agentDev", and the next
    // write spells that preset out.
    TRY_ASSIGN(workspace.preset, fields.with_default<std::string>("preset", default_preset()));
    TRY_ASSIGN(workspace.layout, fields.required<LayoutDefinition>("layout"));
    TRY_ASSIGN(workspace.corventis, fields.required<CorventisSettings>("corventis"));
    TRY_ASSIGN(workspace.updated_at, fields.required<std::string>("updatedAt"));
    return workspace;
}

Json to_json(PaneRole role) { return Json(std::string(pane_role_name(role))); }

Json to_json(const PaneDefinition& pane) {
    Json out = Json::object();
    out["id"] = pane.id;
    out["role"] = to_json(pane.role);
    out["title"] = pane.title;
    out["cwd"] = pane.cwd;
    out["startupCommand"] = json_or_null(pane.startup_command);
    out["isMain"] = pane.is_main;
    out["sizeWeight"] = encode_weight(pane.size_weight);
    return out;
}

Json to_json(const LayoutDefinition& layout) {
    // Created as an array, so a layout without panes is written as [] and not as null.
    Json panes = Json::array();
    for (const PaneDefinition& pane : layout.panes) panes.push_back(to_json(pane));
    Json out = Json::object();
    out["direction"] = layout.direction;
    out["panes"] = std::move(panes);
    return out;
}

Json to_json(const CorventisSettings& settings) {
    Json out = Json::object();
    out["debugMode"] = settings.debug_mode;
    out["autoApprove"] = settings.auto_approve;
    out["autoSave"] = settings.auto_save;
    out["cliPath"] = json_or_null(settings.cli_path);
    return out;
}

Json to_json(const WorkspaceDefinition& workspace) {
    Json out = Json::object();
    out["id"] = workspace.id;
    out["name"] = workspace.name;
    out["rootPath"] = workspace.root_path;
    out["preset"] = workspace.preset;
    out["layout"] = to_json(workspace.layout);
    out["corventis"] = to_json(workspace.corventis);
    out["updatedAt"] = workspace.updated_at;
    return out;
}

Json to_json(const std::vector<WorkspaceDefinition>& workspaces) {
    Json out = Json::array();
    for (const WorkspaceDefinition& workspace : workspaces) out.push_back(to_json(workspace));
    return out;
}

std::string workspace_file_text(const std::vector<WorkspaceDefinition>& workspaces) {
    return to_pretty_json(to_json(workspaces));
}

Result<std::vector<WorkspaceDefinition>> parse_workspace_file(std::string_view text) {
    // Failure can come from two stages: text that is not JSON stops here, while valid JSON of the
    // wrong shape, such as an object in place of the list, stops in decode_json.
    TRY_ASSIGN(const Json document, parse_json_document(text));
    return decode_json<std::vector<WorkspaceDefinition>>(document);
}

}  // namespace trevalune

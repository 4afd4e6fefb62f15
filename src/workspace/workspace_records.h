#pragma once
// The workspace record: a project root, the layout preset that built it, its terminal panes and the
// per-workspace options of the Corventis CLI. One JSON form serves the page's commands, their answers
// and workspaces.json. Only the store (workspace_store.h) acts on any value: blank ids, the root and
// pane folders, the save time; everything else belongs to the page.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace trevalune {

// Written as its name: "mainAgent", "dev", "shell", "git", "logs", "bridge", "custom".
enum class PaneRole { main_agent, dev, shell, git, logs, bridge, custom };

std::string_view pane_role_name(PaneRole role);

struct PaneDefinition {
    std::string id;
    PaneRole role = PaneRole::shell;
    std::string title;
    std::string cwd;  // empty or "." stands for the workspace root
    std::optional<std::string> startup_command;
    bool is_main = false;
    float size_weight = 0.0f;  // share of the split; no range is checked

    bool operator==(const PaneDefinition&) const = default;
};

struct LayoutDefinition {
    std::string direction;
    std::vector<PaneDefinition> panes;

    bool operator==(const LayoutDefinition&) const = default;
};

struct CorventisSettings {
    bool debug_mode = false;
    bool auto_approve = false;
    bool auto_save = true;
    std::optional<std::string> cli_path;

    bool operator==(const CorventisSettings&) const = default;
};

// "agentDev": the preset of a record that names none.
std::string default_preset();

struct WorkspaceDefinition {
    std::string id;
    std::string name;
    std::string root_path;  // kept exactly as given
    std::string preset = default_preset();
    LayoutDefinition layout;
    CorventisSettings corventis;
    std::string updated_at;  // milliseconds since the Unix epoch, as decimal text

    bool operator==(const WorkspaceDefinition&) const = default;
};

// Writers: every key in declared order, absent optionals as null, weights in their shortest form.
Json to_json(PaneRole role);
Json to_json(const PaneDefinition& pane);
Json to_json(const LayoutDefinition& layout);
Json to_json(const CorventisSettings& settings);
Json to_json(const WorkspaceDefinition& workspace);
Json to_json(const std::vector<WorkspaceDefinition>& workspaces);

// workspaces.json: the whole list, pretty-printed with two-space indentation ("[]" when empty).
std::string workspace_file_text(const std::vector<WorkspaceDefinition>& workspaces);

// Reads the content of workspaces.json: one array of workspaces and nothing after it; a repeated
// key or a byte-order mark fails the whole list.
Result<std::vector<WorkspaceDefinition>> parse_workspace_file(std::string_view text);

template <>
struct JsonDecoder<PaneRole> {
    static Result<PaneRole> decode(const Json& value);
};
template <>
struct JsonDecoder<PaneDefinition> {
    static Result<PaneDefinition> decode(const Json& value);
};
template <>
struct JsonDecoder<LayoutDefinition> {
    static Result<LayoutDefinition> decode(const Json& value);
};
template <>
struct JsonDecoder<CorventisSettings> {
    static Result<CorventisSettings> decode(const Json& value);
};
template <>
struct JsonDecoder<WorkspaceDefinition> {
    static Result<WorkspaceDefinition> decode(const Json& value);
};

}  // namespace trevalune

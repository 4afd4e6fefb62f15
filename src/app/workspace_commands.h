/*
 * Each argument record's keys() ties a JSON key to the member it fills. The commands take the
 * shared AppHandle and their record by value, and answer with JSON or an error.
 */
#pragma once
// The commands over the stored workspaces and settings, and their argument records.

#include <string>
#include <tuple>

#include "app/command_table.h"
#include "workspace/settings_record.h"
#include "workspace/workspace_records.h"

namespace trevalune::commands {

struct WorkspaceSaveArgs {
    WorkspaceDefinition workspace;
    static constexpr auto keys() { return std::tuple{arg("workspace", &WorkspaceSaveArgs::workspace)}; }
};

struct WorkspaceDeleteArgs {
    std::string id;
    static constexpr auto keys() { return std::tuple{arg("id", &WorkspaceDeleteArgs::id)}; }
};

struct SettingsSaveArgs {
    AppSettings settings;
    static constexpr auto keys() { return std::tuple{arg("settings", &SettingsSaveArgs::settings)}; }
};

Result<Json> workspace_list(AppHandle& app, NoArgs args);
// Answers with the record as the store returned it, which is the one to keep, not the record
// passed in.
Result<Json> workspace_save(AppHandle& app, WorkspaceSaveArgs args);
Result<Json> workspace_delete(AppHandle& app, WorkspaceDeleteArgs args);
Result<Json> settings_get(AppHandle& app, NoArgs args);
Result<Json> settings_save(AppHandle& app, SettingsSaveArgs args);

}  // namespace trevalune::commands

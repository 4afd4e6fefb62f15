#include "app/workspace_commands.h"

#include "workspace/settings_store.h"
#include "workspace/workspace_store.h"

namespace trevalune::commands {

Result<Json> workspace_list(AppHandle& app, NoArgs) { return to_json(app.state.workspace_store.list()); }

// The saved record stays in memory even when the file cannot be written: a later list shows it and
// the next successful write stores it.
Result<Json> workspace_save(AppHandle& app, WorkspaceSaveArgs args) {
    WorkspaceStore& store = app.state.workspace_store;
    const WorkspaceDefinition saved = store.save(std::move(args.workspace));
    TRY(store.persist());
    return to_json(saved);
}

// An unknown id changes nothing, so the file is not rewritten.
Result<Json> workspace_delete(AppHandle& app, WorkspaceDeleteArgs args) {
    WorkspaceStore& store = app.state.workspace_store;
    TRY(store.remove(args.id));
    TRY(store.persist());
    return Json(nullptr);
}

Result<Json> settings_get(AppHandle& app, NoArgs) { return to_json(app.state.settings_store.get()); }

Result<Json> settings_save(AppHandle& app, SettingsSaveArgs args) {
    TRY_ASSIGN(const AppSettings saved, app.state.settings_store.save(std::move(args.settings)));
    return to_json(saved);
}

}  // namespace trevalune::commands

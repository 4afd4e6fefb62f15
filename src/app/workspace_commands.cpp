#include "app/command_handlers.h"
#include "workspace/settings_store.h"
#include "workspace/workspace_store.h"

namespace trevalune::commands {

Result<Json> workspace_list(AppHandle& app, const CommandArgs&) {
    return encode_json(app.state.workspace_store.list());
}

// The saved record stays in memory even when the file cannot be written: a later list shows it and
// the next successful write stores it.
Result<Json> workspace_save(AppHandle& app, const CommandArgs& args) {
    TRY_ASSIGN(WorkspaceDefinition workspace, args.record<WorkspaceDefinition>("workspace"));
    WorkspaceStore& store = app.state.workspace_store;
    const WorkspaceDefinition saved = store.save(std::move(workspace));
    TRY(store.persist());
    return encode_json(saved);
}

// An unknown id changes nothing, so the file is not rewritten.
Result<Json> workspace_delete(AppHandle& app, const CommandArgs& args) {
    TRY_ASSIGN(const std::string id, args.string("id"));
    WorkspaceStore& store = app.state.workspace_store;
    TRY(store.remove(id));
    TRY(store.persist());
    return Json(nullptr);
}

Result<Json> settings_get(AppHandle& app, const CommandArgs&) { return encode_json(app.state.settings_store.get()); }

Result<Json> settings_save(AppHandle& app, const CommandArgs& args) {
    TRY_ASSIGN(AppSettings settings, args.record<AppSettings>("settings"));
    TRY_ASSIGN(const AppSettings saved, app.state.settings_store.save(std::move(settings)));
    return encode_json(saved);
}

}  // namespace trevalune::commands

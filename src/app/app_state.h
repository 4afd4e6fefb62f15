#pragma once
// The one application state. Built once at start-up, never replaced, never dropped. Each member
// guards its own data with its own mutex; AppState itself has no lock, and no operation holds the
// mutexes of two members at once.

#include <filesystem>
#include <optional>
#include <utility>

#include "pty/pty_manager.h"
#include "workspace/settings_store.h"
#include "workspace/workspace_store.h"

namespace trevalune {

struct AppState {
    // The stores keep their files in the application data folder, or in "." when none could be
    // named; the folder is named once, at start.
    explicit AppState(std::optional<std::filesystem::path> data_dir)
        : app_data_dir(std::move(data_dir)),
          workspace_store(store_path(app_data_dir)),
          settings_store(settings_path(app_data_dir)) {}

    // The per-user application data folder; nullopt when it cannot be named. Never changes.
    const std::optional<std::filesystem::path> app_data_dir;
    // Members (each with its own mutex):
    //   pty_manager      terminal sessions        (src/pty)
    //   workspace_store  workspaces.json          (src/workspace)
    //   settings_store   settings.json            (src/workspace)
    PtyManager pty_manager;
    WorkspaceStore workspace_store;
    SettingsStore settings_store;
};

}  // namespace trevalune

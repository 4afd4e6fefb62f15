#pragma once
// The one application state. Built once at start-up, never replaced, never dropped. Each member
// guards its own data with its own mutex; AppState itself has no lock, and no operation holds the
// mutexes of two members at once.

#include "pty/pty_manager.h"
#include "workspace/settings_store.h"
#include "workspace/workspace_store.h"

namespace trevalune {

struct AppState {
    // Members (each with its own mutex):
    //   pty_manager      terminal sessions        (src/pty)
    //   workspace_store  workspaces.json          (src/workspace)
    //   settings_store   settings.json            (src/workspace)
    PtyManager pty_manager;
    WorkspaceStore workspace_store;
    SettingsStore settings_store;
};

}  // namespace trevalune

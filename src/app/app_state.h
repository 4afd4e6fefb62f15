#pragma once
// The one application state. Built once at start-up, never replaced, never dropped. Each member
// guards its own data with its own mutex; AppState itself has no lock, and no operation holds the
// mutexes of two members at once.

namespace trevalune {

struct AppState {
    // Members (each with its own mutex):
    //   pty_manager      terminal sessions        (src/pty)
    //   workspace_store  workspaces.json          (src/workspace)
    //   settings_store   settings.json            (src/workspace)
};

}  // namespace trevalune

#include "app/app_setup.h"

#include "app/diag_log.h"

namespace trevalune {

std::string visibility_text(const Result<bool>& visible) {
    if (!visible) return "Err(" + visible.error_text() + ")";
    return *visible ? "Ok(true)" : "Ok(false)";
}

void app_setup(AppHandle& app, MainWindow* main_window) {
    diag_log("setup() start");
    // The stores keep their current contents when reading fails; a stored file they could not use
    // has been kept aside, and the log says where.
    if (const auto notice = app.state.workspace_store.load_from_disk()) diag_log(*notice);
    diag_log("workspaces loaded");
    if (const auto notice = app.state.settings_store.load_from_disk()) diag_log(*notice);
    diag_log("settings loaded");
    if (!main_window) {
        diag_log("main window NOT FOUND in setup()");
    } else {
        diag_log("main window found, visible=" + visibility_text(main_window->is_visible()));
        (void)main_window->show();
        (void)main_window->set_focus();
        diag_log("after show(), visible=" + visibility_text(main_window->is_visible()));
    }
    diag_log("setup() end");
}

}  // namespace trevalune

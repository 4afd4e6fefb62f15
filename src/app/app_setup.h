#pragma once
// The set-up step: runs once on the window thread when the event loop is ready.

#include <string>

#include "app/command_table.h"
#include "support/result.h"

namespace trevalune {

// The window operations the set-up step needs; the shell's window "main" implements them.
class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual Result<bool> is_visible() = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> set_focus() = 0;
};

// Loads the stores, shows and focuses `main_window` (nullptr when the shell has none), logging each
// step. Never fails.
void app_setup(AppHandle& app, MainWindow* main_window);

// "Ok(true)", "Ok(false)" or "Err({error})".
std::string visibility_text(const Result<bool>& visible);

}  // namespace trevalune

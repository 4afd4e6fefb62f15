#pragma once
// The desktop shell as start-up sees it: a builder that takes plugins, the application state, the
// set-up hook and the command handler, is built with the AppContext and then runs the event loop.
// No GTK or WebKit type appears here.

#include <functional>
#include <memory>
#include <vector>

#include "app/app_setup.h"
#include "app/app_state.h"
#include "shell/app_context.h"
#include "shell/call_router.h"
#include "shell/plugin.h"
#include "support/result.h"

namespace trevalune::shell {

using SetupHook = std::function<void(AppHandle& app, MainWindow* main_window)>;

class Application {
public:
    virtual ~Application() = default;
    // Runs the event loop: creates window "main", calls the set-up hook once, then serves the page
    // until the window is closed, and ends the process with the loop's exit code.
    [[noreturn]] virtual void run() = 0;
};

class ApplicationBuilder {
public:
    // Plugins answer their area's calls in the order they were registered.
    ApplicationBuilder& plugin(std::unique_ptr<Plugin> plugin);
    // One value per type; a second one panics "state for type '{type}' is already being managed".
    ApplicationBuilder& manage(AppState& state);
    ApplicationBuilder& setup(SetupHook hook);
    ApplicationBuilder& invoke_handler(ProgramDispatcher dispatcher);

    // Opens the display, adds the shell's core plugins, creates the runtime and initialises every
    // plugin. Errors name what failed (no display, a plugin that could not start, no state).
    Result<std::unique_ptr<Application>> build(const AppContext& context) &&;

private:
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    AppState* m_state = nullptr;
    SetupHook m_setup;
    ProgramDispatcher m_dispatcher;
};

}  // namespace trevalune::shell

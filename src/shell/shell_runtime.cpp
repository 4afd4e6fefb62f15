// The running shell: the GTK main loop as the window thread, window "main" with its web view, the
// page bridge and the command routing, and ShellServices for the back end.

#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>

#include "app/diag_log.h"
#include "app/panic.h"
#include "platform/user_folders.h"
#include "shell/app_origin.h"
#include "shell/event_hub.h"
#include "shell/gtk_services.h"
#include "shell/main_web_window.h"
#include "shell/page_message.h"
#include "shell/shell_app.h"
#include "shell/url_forms.h"
#include "shell/webkit_parts.h"
#include "shell/window_thread_queue.h"

namespace trevalune::shell {
namespace {

constexpr std::string_view kMainLabel = "main";

// True for the exact value "1" only; an unset variable or "true" leaves automation off.
bool automation_requested() {
    const auto value = platform::environment_variable("CORVENTIS_TREVALUNE_AUTOMATION");
    return value && *value == "1";
}

// The constructor wires the parts together, `initialise` readies the plugins and the web context
// and may fail, and `run` enters the loop, from which `start` opens the window. Page calls arrive
// through `m_bridge` and go by `on_call` to `m_router`; events go out through `m_events`.
class ShellRuntime final : public Application, public ShellServices {
public:
    // Members are built in the order they are declared, not the order listed here, so a part
    // handed to another must be declared above it. The lambdas look at `m_queue` and `m_window`
    // only when called.
    ShellRuntime(const AppContext& context, std::vector<std::unique_ptr<Plugin>> plugins, AppState& state,
                 SetupHook setup, ProgramDispatcher dispatcher)
        : m_context(context),
          m_plugins(std::move(plugins)),
          m_app{state, *this},
          m_setup(std::move(setup)),
          m_bridge([this](PageBridge::IncomingCall call) { on_call(std::move(call)); },
                   [this](UniqueFunction<void()> task) { m_queue.at_batch_end(std::move(task)); },
                   [this](UniqueFunction<void()> task) { m_queue.run_or_post(std::move(task)); }),
          m_dialogs(make_gtk_dialogs([this] { return m_window ? m_window->window() : nullptr; })),
          m_opener(make_gio_opener()),
          m_host{m_context, *this, m_events, *m_dialogs, *m_opener},
          m_router(m_context.grants, plugin_pointers(), std::move(dispatcher), m_app) {}

    Result<void> initialise() {
        // The first failure ends the loop, and the plugins after it are not initialised.
        for (auto& plugin : m_plugins) {
            if (auto ready = plugin->initialise(m_host); !ready)
                return Error::of("plugin " + std::string(plugin->area()) +
                                 " failed to initialise: " + ready.error_text());
        }
        m_web_context = make_web_context();
        register_asset_scheme(m_web_context, m_context, m_bridge);
        m_automated = automation_requested();
        // The window does not exist yet, so the view is looked up at each call and is null until
        // `start` has opened it.
        if (m_automated)
            enable_automation(m_web_context, m_context, [this] { return m_window ? m_window->view() : nullptr; });
        return {};
    }

    [[noreturn]] void run() override {
        // When the loop is ready: window "main", then the set-up step, once.
        g_idle_add_full(
            G_PRIORITY_HIGH,
            +[](gpointer raw) -> gboolean {
                static_cast<ShellRuntime*>(raw)->start();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        // Blocks until the callback given to the window calls `gtk_main_quit`. `std::exit` does
        // not unwind the stack, so local objects of the callers are not destroyed.
        gtk_main();
        std::exit(0);
    }

    // ShellServices
    void post_to_window_thread(UniqueFunction<void()> task) override { m_queue.post(std::move(task)); }
    bool emit_rendered_event(PageEvent event) override { return m_events.deliver(std::move(event)); }

private:
    // Called while `m_router` is being built, so `m_plugins` must be filled by then. The pointers
    // own nothing and stay good only while `m_plugins` keeps its elements.
    std::vector<Plugin*> plugin_pointers() const {
        std::vector<Plugin*> pointers;
        for (const auto& plugin : m_plugins) pointers.push_back(plugin.get());
        return pointers;
    }

    void start() {
        m_window = MainWebWindow::open(m_context, MainWebWindow::Parts{
                                                      m_web_context,
                                                      m_bridge.make_content_manager(),
                                                      m_automated,
                                                      [] { gtk_main_quit(); },
                                                  });
        WebKitWebView* view = m_window->view();
        m_bridge.show_events_in(view);
        connect_navigation_policy(view, [this](std::string uri) { open_link_elsewhere(std::move(uri)); });
        connect_page_dialogs(view, *m_dialogs);
        // A new document starts with no subscriptions, and the sessions the earlier one started end:
        // nobody could show or end them any more.
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer raw) {
                             // The signal also comes when a load starts, is redirected and
                             // finishes. Before the commit the old document is still shown and the
                             // load may yet fail, so clearing earlier would cut off a live page.
                             if (event != WEBKIT_LOAD_COMMITTED) return;
                             auto* runtime = static_cast<ShellRuntime*>(raw);
                             runtime->m_events.forget_all();
                             runtime->m_bridge.document_replaced();
                             runtime->m_app.state.pty_manager.end_all();
                         }),
                         this);
        // An empty hook is skipped, as calling an empty `std::function` throws. The window pointer
        // passed on can be null.
        if (m_setup) m_setup(m_app, find_window(kMainLabel));
    }

    MainWindow* find_window(std::string_view label) {
        // Null for a label other than the configured one, before the window is opened, or when it
        // has no view.
        return label == m_context.window.label && m_window && m_window->view() ? m_window.get() : nullptr;
    }

    void on_call(PageBridge::IncomingCall incoming) {
        m_router.route(std::move(incoming.call), CallSource{std::move(incoming.origin), std::string(kMainLabel)},
                       std::move(incoming.responder));
    }

    // A clicked link to somewhere else: the system's handler opens it, if it is a link it may open.
    void open_link_elsewhere(std::string uri) {
        // A refused link is dropped without a log entry; a failed launch is logged below.
        if (!check_open_target(m_context.shell_open_enabled, uri)) return;
        m_opener->open_uri(std::move(uri), [](Result<void> opened) {
            if (!opened) diag_log(opened.error_text());
        });
    }

    // A copy, so the runtime does not need the caller's context to live on.
    AppContext m_context;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    AppHandle m_app;
    SetupHook m_setup;
    WindowThreadQueue m_queue;
    PageBridge m_bridge;
    EventHub m_events{m_bridge};
    std::unique_ptr<NativeDialogs> m_dialogs;
    std::unique_ptr<SystemOpener> m_opener;
    PluginHost m_host;
    CallRouter m_router;
    WebKitWebContext* m_web_context = nullptr;
    bool m_automated = false;
    // Null until `start`. Declared last, so it is destroyed first, while the parts its signal
    // handlers reach still exist.
    std::unique_ptr<MainWebWindow> m_window;
};

}  // namespace

ApplicationBuilder& ApplicationBuilder::plugin(std::unique_ptr<Plugin> plugin) {
    m_plugins.push_back(std::move(plugin));
    return *this;
}

ApplicationBuilder& ApplicationBuilder::manage(AppState& state) {
    if (m_state) panic("state for type 'trevalune::AppState' is already being managed");
    // Only the address is kept; the builder does not own the state.
    m_state = &state;
    return *this;
}

ApplicationBuilder& ApplicationBuilder::setup(SetupHook hook) {
    m_setup = std::move(hook);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::invoke_handler(ProgramDispatcher dispatcher) {
    m_dispatcher = std::move(dispatcher);
    return *this;
}

Result<std::unique_ptr<Application>> ApplicationBuilder::build(const AppContext& context) && {
    if (!m_state) return Error::of("no application state was registered");
    tune_script_engine();
    // `gtk_init_check` reports a missing display, where `gtk_init` would end the process.
    if (!gtk_init_check(nullptr, nullptr))
        return Error::of("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
    m_plugins.push_back(make_event_plugin());  // the shell's own core area
    // Moves the plugins, hook and dispatcher out of the builder, which is why `build` asks for an
    // rvalue: the builder is spent afterwards.
    auto runtime = std::make_unique<ShellRuntime>(context, std::move(m_plugins), *m_state, std::move(m_setup),
                                                  std::move(m_dispatcher));
    TRY(runtime->initialise());
    return std::unique_ptr<Application>(std::move(runtime));
}

}  // namespace trevalune::shell

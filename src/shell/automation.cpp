// WebKitWebDriver support for the real-window tests. The program allows automation only when
// CORVENTIS_TREVALUNE_AUTOMATION=1 (see shell_runtime.cpp); a driver's session then drives the main
// web view, which was created as controlled by automation.

#include <charconv>
#include <string>

#include "shell/webkit_parts.h"

namespace trevalune::shell {
namespace {

struct AutomationState {
    const AppContext* app_context;
    std::function<WebKitWebView*()> main_view;
};

// "1.3.28" → 1, 3, 28 (missing parts 0).
void parse_version(std::string_view text, guint64 (&parts)[3]) {
    for (guint64& part : parts) {
        part = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), part);
        (void)error;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (text.starts_with('.')) text.remove_prefix(1);
    }
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto& state = *static_cast<AutomationState*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    const std::string name(state.app_context->product_name);
    webkit_application_info_set_name(info, name.c_str());
    guint64 version[3];
    parse_version(state.app_context->version, version);
    webkit_application_info_set_version(info, version[0], version[1], version[2]);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer raw) -> WebKitWebView* {
                         return static_cast<AutomationState*>(raw)->main_view();
                     }),
                     &state);
}

}  // namespace

void enable_automation(WebKitWebContext* context, const AppContext& app_context,
                       std::function<WebKitWebView*()> main_view) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    // Lives as long as the context, which lives as long as the process.
    auto* state = new AutomationState{&app_context, std::move(main_view)};
    g_signal_connect(context, "automation-started", G_CALLBACK(&on_automation_started), state);
}

}  // namespace trevalune::shell

// The web view never leaves our origin and never opens a window: navigations elsewhere, in any
// frame, are refused, and a link the user clicked goes to the system opener instead. Responses the
// view cannot show (downloads) are refused too.

#include "shell/app_origin.h"
#include "shell/webkit_parts.h"

namespace trevalune::shell {
namespace {

using OpenElsewhere = std::function<void(std::string uri)>;

gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    const auto& open_elsewhere = *static_cast<OpenElsewhere*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* raw_uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            const std::string uri = raw_uri ? raw_uri : "";
            if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
                webkit_policy_decision_use(decision);
                return TRUE;
            }
            webkit_policy_decision_ignore(decision);
            const bool clicked =
                webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                webkit_navigation_action_is_user_gesture(action);
            if (clicked && !is_app_uri(uri)) open_elsewhere(uri);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void connect_navigation_policy(WebKitWebView* view, std::function<void(std::string uri)> open_elsewhere) {
    g_signal_connect_data(
        view, "decide-policy", G_CALLBACK(&decide), new OpenElsewhere(std::move(open_elsewhere)),
        +[](gpointer data, GClosure*) { delete static_cast<OpenElsewhere*>(data); }, GConnectFlags{});
    // window.open() and target="_blank" never get a view: "create" answers with none.
    g_signal_connect(
        view, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
}

}  // namespace trevalune::shell

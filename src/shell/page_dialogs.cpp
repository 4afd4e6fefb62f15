// The page's alert() and confirm() become native dialogs of the window. An alert returns at once,
// its box staying open; a confirmation keeps the page waiting until the user answers, and only OK
// is yes. Prompts and the before-unload question keep WebKit's own dialogs.

#include "shell/webkit_parts.h"

namespace trevalune::shell {
namespace {

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto& dialogs = *static_cast<NativeDialogs*>(data);
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            dialogs.show_message(MessageRequest{webkit_script_dialog_get_message(dialog), std::nullopt,
                                                MessageKind::info, MessageButtons::ok},
                                 [](MessageResponse) {});
            return TRUE;  // not kept: the page's alert() returns now
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
            WebKitScriptDialog* kept = webkit_script_dialog_ref(dialog);
            dialogs.show_message(MessageRequest{webkit_script_dialog_get_message(dialog), std::nullopt,
                                                MessageKind::info, MessageButtons::ok_cancel},
                                 [kept](MessageResponse response) {
                                     webkit_script_dialog_confirm_set_confirmed(kept, response == MessageResponse::ok);
                                     webkit_script_dialog_close(kept);
                                     webkit_script_dialog_unref(kept);
                                 });
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

void connect_page_dialogs(WebKitWebView* view, NativeDialogs& dialogs) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(&on_script_dialog), &dialogs);
}

}  // namespace trevalune::shell

// WebKitGTK's own floor for a page's call to its host, by hand (not a timed test): a bare window
// whose page posts to a script message handler with reply and awaits the host's answer, one call
// at a time, timed in the page as bench/command_round_trip.mjs times the program's commands.
// Needs a display (Xvfb):
//   build/release/script_message_floor_bench [calls]
//
// Prints the mean round trip in milliseconds over `calls` (2,000 by default) after 200 warm-up
// calls. The message is a text of the form the program's bridge posts (the origin, a line feed,
// the call's JSON text) and the answer a reply text of the same form as the program's; the host
// does nothing else.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kPage = R"html(<!doctype html><html><body><script>
const handler = window.webkit.messageHandlers.floor;
const calls = Number(location.hash.slice(1));
(async () => {
  const call = (id) => handler.postMessage(location.origin + "\n" + JSON.stringify({ id, cmd: "app_version", args: {} }));
  for (let i = 0; i < 200; i++) await call(i);
  // The page's clock is coarse (a millisecond here): the whole run is timed, not each call.
  const started = performance.now();
  for (let i = 0; i < calls; i++) JSON.parse(await call(i));
  handler.postMessage("done " + ((performance.now() - started) / calls).toFixed(4)).catch(() => undefined);
})();
</script></body></html>)html";

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    char* text = jsc_value_to_string(value);
    double mean = 0;
    const bool done = std::sscanf(text, "done %lf", &mean) == 1;
    g_free(text);
    if (done) {
        std::printf("script-message floor: mean %.4f ms\n", mean);
        gtk_main_quit();
        return FALSE;
    }
    JSCValue* answer =
        jsc_value_new_string(jsc_value_get_context(value), "{\"id\":1,\"ok\":true,\"value\":\"1.3.28\"}");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    g_signal_connect(manager, "script-message-with-reply-received::floor", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    const std::string base = "https://floor.invalid/#" + std::to_string(calls);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, base.c_str());
    gtk_main();
    return 0;
}

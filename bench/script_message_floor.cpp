// WebKitGTK's own floors for a page talking to its host, by hand (not timed tests), timed in the
// page as bench/command_round_trip.mjs times the program. A bare window of ours; needs a display
// (Xvfb):
//   build/release/script_message_floor_bench [calls] [echo]
//
// Prints the mean in milliseconds over `calls` (2,000 by default) after 200 warm-up ones:
// - "script-message floor": the page posts to a script message handler with reply and awaits the
//   host's answer, one call at a time. The message is a text of the form the program's bridge
//   posts (the origin, a line feed, the call's JSON text) and the answer a reply text of the same
//   form as the program's; the host does nothing else.
// - with "echo", "key-to-echo floor": the least any host of this shape pays for a key's echo. The
//   host runs `stty -icanon; exec cat >/dev/null` on a terminal of its own; the page keeps one
//   request for events waiting, as the program's bridge does, and posts each key without waiting
//   for its answer; the host writes the key to the terminal on the window thread and answers at
//   once, a reader thread blocked on the terminal hands the echo to the window thread, which
//   answers the waiting request with it. The page times a key until its echo arrives.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "bare_terminal.h"

namespace {

constexpr const char* kPage = R"html(<!doctype html><html><body><script>
const handler = window.webkit.messageHandlers.floor;
const [calls, mode] = location.hash.slice(1).split(",");
const message = (id, cmd, args) => location.origin + "\n" + JSON.stringify({ id, cmd, args });
// The page's clock is coarse (a millisecond here): the whole run is timed, not each call.
const timed = async (once) => {
  for (let i = 0; i < 200; i++) await once(i);
  const started = performance.now();
  for (let i = 0; i < Number(calls); i++) await once(i);
  handler.postMessage("done " + ((performance.now() - started) / Number(calls)).toFixed(4)).catch(() => undefined);
};
if (mode === "echo") {
  let echoed = null;
  const askForEvents = () => handler.postMessage("events").then((text) => {
    if (text.includes("x") && echoed) echoed();
    askForEvents();
  });
  askForEvents();
  timed((id) => new Promise((resolve) => {
    echoed = resolve;
    handler.postMessage(message(id, "pty_write", { payload: { id: "1", data: "x" } })).catch(() => undefined);
  }));
} else {
  timed(async (id) => JSON.parse(await handler.postMessage(message(id, "app_version", {}))));
}
</script></body></html>)html";

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const char* text) {
    JSCValue* value = jsc_value_new_string(context, text);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// The terminal side of "echo": written on the window thread, read on a thread of its own.
struct EchoHost {
    int master = -1;
    std::mutex mutex;
    std::string waiting;                          // echoed text the page has not had
    WebKitScriptMessageReply* request = nullptr;  // the page's waiting request for events
    JSCContext* context = nullptr;                // of the latest message: replies are made in it

    void start() {
        master = trevalune::bench::bare_spawn("stty -icanon; exec cat >/dev/null", 24, 80).master;
        std::thread([this] { read_loop(); }).detach();
    }

    void read_loop() {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) return;
            std::lock_guard lock(mutex);
            waiting.append(buffer, static_cast<std::size_t>(got));
            g_idle_add_full(G_PRIORITY_DEFAULT, &EchoHost::hand_on, this, nullptr);
        }
    }

    static gboolean hand_on(gpointer raw) {
        static_cast<EchoHost*>(raw)->send_waiting();
        return G_SOURCE_REMOVE;
    }

    // Window thread.
    void send_waiting() {
        std::string text;
        {
            std::lock_guard lock(mutex);
            if (!request || waiting.empty()) return;
            text.swap(waiting);
        }
        WebKitScriptMessageReply* reply = std::exchange(request, nullptr);
        reply_with(reply, context, text.c_str());
        webkit_script_message_reply_unref(reply);
    }
};

constexpr const char* kAnswer = "{\"id\":1,\"ok\":true,\"value\":\"1.3.28\"}";

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer raw) {
    auto& echo = *static_cast<EchoHost*>(raw);
    char* text = jsc_value_to_string(value);
    const std::string message(text);
    g_free(text);
    double mean = 0;
    if (std::sscanf(message.c_str(), "done %lf", &mean) == 1) {
        std::printf("%s floor: mean %.4f ms\n", echo.master >= 0 ? "key-to-echo" : "script-message", mean);
        gtk_main_quit();
        return FALSE;
    }
    if (echo.master >= 0) {
        if (echo.context) g_object_unref(echo.context);
        echo.context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
        if (message == "events") {
            echo.request = webkit_script_message_reply_ref(reply);
            echo.send_waiting();
            return TRUE;
        }
        if (write(echo.master, "x", 1) != 1) std::perror("write");
    }
    reply_with(reply, jsc_value_get_context(value), kAnswer);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
    const bool echo_mode = argc > 2 && std::strcmp(argv[2], "echo") == 0;
    EchoHost echo;
    if (echo_mode) echo.start();
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    g_signal_connect(manager, "script-message-with-reply-received::floor", G_CALLBACK(on_message), &echo);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    const std::string base = "https://floor.invalid/#" + std::to_string(calls) + (echo_mode ? ",echo" : "");
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, base.c_str());
    gtk_main();
    return 0;
}

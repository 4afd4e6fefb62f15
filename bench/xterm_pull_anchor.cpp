// The terminal widget fed through WebKitGTK's own messaging, by hand (not a timed test): the anchor
// of bench/pty_page_throughput.mjs that pays what any page fed by its host pays. A bare window of
// ours shows bench/xterm_anchor.html (the same xterm.js, options and grid as a pane), drawn the way
// the program's window is drawn on this machine (without compositing when there is no render
// node) and with the program's script-engine tuning, and the page pulls each workload as a pane's
// page pulls its events: one script message at a time, each reply the next piece of the file as a
// terminal shows it (every line feed as CR LF), asked for again while less than the pane's high
// mark of text waits unparsed. Every 20 ms the page also calls the host, which answers at once, as
// a pane's page calls a command. The host does nothing else. The page writes each reply to the
// widget whole, or with a `piece` above 0 in writes of that many characters (a pane writes pieces
// of up to 1 MiB, about one reply). Needs a display (Xvfb):
//   build/release/xterm_pull_anchor_bench <repo> <cols> <rows> <piece> <file>...
//
// Prints one JSON line per file: {"seconds", "delays", "trips"} (the page's lateness of a task
// queued every 20 ms while it fed the widget, and the round trips of its calls), then exits.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/graphics_device.h"
#include "shell/webkit_parts.h"

namespace {

// About what one reply carries to a pane flowing at the widget's speed.
constexpr std::size_t kReplyBytes = 1024 * 1024;

struct Feed {
    std::vector<std::string> files;
    std::string text;  // the open file as a terminal shows it
    std::size_t at = 0;
};

std::string as_terminal_shows(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string shown;
    shown.reserve(raw.size() + raw.size() / 16);
    for (const char c : raw) {
        if (c == '\n') shown += '\r';
        shown += c;
    }
    return shown;
}

// The next piece, never ending inside a UTF-8 sequence.
std::string next_piece(Feed& feed) {
    std::size_t end = std::min(feed.text.size(), feed.at + kReplyBytes);
    while (end < feed.text.size() && end > feed.at && (static_cast<unsigned char>(feed.text[end]) & 0xC0) == 0x80)
        --end;
    std::string piece = feed.text.substr(feed.at, end - feed.at);
    feed.at = end;
    return piece;
}

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer raw) {
    auto& feed = *static_cast<Feed*>(raw);
    char* message = jsc_value_to_string(value);
    const std::string text(message);
    g_free(message);
    JSCContext* context = jsc_value_get_context(value);
    if (text == "next") {
        reply_with(reply, context, next_piece(feed));
    } else if (text == "ping") {
        reply_with(reply, context, "ok");
    } else if (text.rfind("open ", 0) == 0) {
        const std::size_t index = std::stoul(text.substr(5));
        const bool known = index < feed.files.size();
        if (known) {
            feed.text = as_terminal_shows(feed.files[index]);
            feed.at = 0;
        }
        reply_with(reply, context, known ? "ok" : "");
    } else if (text.rfind("result ", 0) == 0) {
        std::printf("%s\n", text.c_str() + 7);
        std::fflush(stdout);
        reply_with(reply, context, "ok");
    } else {
        if (text != "done") std::fprintf(stderr, "anchor page: %s\n", text.c_str());
        gtk_main_quit();
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    // The script engine tuned as in the program: the anchor differs from a pane only in its feed.
    trevalune::shell::tune_script_engine();
    gtk_init(&argc, &argv);
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s <repo> <cols> <rows> <piece> <file>...\n", argv[0]);
        return 2;
    }
    Feed feed;
    feed.files.assign(argv + 5, argv + argc);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    g_signal_connect(manager, "script-message-with-reply-received::anchor", G_CALLBACK(on_message), &feed);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "anchor", nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
    if (!trevalune::platform::has_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    const std::string page = std::string("file://") + argv[1] + "/bench/xterm_anchor.html#pull:" + argv[2] + "x" +
                             argv[3] + "x" + argv[4] + "x" + std::to_string(feed.files.size());
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page.c_str());
    gtk_main();
    return 0;
}

// WebKitGTK's own floors for moving one large value between a page and its host, by hand (not a
// timed test): the anchors of bench/page_values_window.mjs. A bare window of ours, its script
// engine tuned as the program's, whose page is served from a URI scheme of its own (as the
// program's page is) and moves the bytes of <file> `calls` times each way, after one unmeasured
// warm-up, timed in the page:
// - "fetch": the page's own fetch() of the file from its scheme, read as text (the host hands
//   WebKit bytes it holds, as the program's scheme does with its assets);
// - "reply": a script message whose reply is the file's text as a string;
// - "reply_json": the same reply as a JSON reply text ({"id","ok","value"}, written once before
//   the run) taken with JSON.parse in the page: the engine's share of a command that answers with
//   the text;
// - "post": the page posts the file's text to the host as a string, and the host answers at once;
// - "post_json": the page posts it inside a call's JSON text (JSON.stringify), and the host
//   answers at once: the engine's share of a command that takes the text;
// - "post_fetch_json": the page's fetch() POSTs that call's text to its scheme, and the host reads
//   the whole body and answers at once: the same share by the road of the scheme.
// The host's own work on the text (escaping, reading the JSON) is left out: that is the share of
// the program measured beside these.
// Needs a display (Xvfb):
//   build/release/page_transfer_floor_bench <file> [calls]
//
// Prints one JSON line: {"<kind>": median milliseconds, ...}, then exits.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/graphics_device.h"
#include "shell/webkit_parts.h"
#include "support/json.h"

namespace {

constexpr const char* kPage = R"html(<!doctype html><html><body><script>
const handler = window.webkit.messageHandlers.floor;
const [calls, size] = location.hash.slice(1).split(",").map(Number);
const check = (text) => { if (text.length !== size) throw new Error(`got ${text.length} characters, not ${size}`); };
let file = "";
const kinds = {
  fetch: async () => check(await (await fetch("floor://bench/file")).text()),
  reply: async () => check(await handler.postMessage("reply")),
  reply_json: async () => check(JSON.parse(await handler.postMessage("reply_json")).value),
  post: async () => { await handler.postMessage("post\n" + file); },
  post_json: async () => {
    await handler.postMessage("post_json\n" + JSON.stringify({ id: 1, cmd: "take", args: { content: file } }));
  },
  post_fetch_json: async () => {
    const body = JSON.stringify({ id: 1, cmd: "take", args: { content: file } });
    const answer = await (await fetch("floor://bench/post", { method: "POST", body })).text();
    if (answer !== "ok") throw new Error("the host read " + answer);
  },
};
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
(async () => {
  file = await (await fetch("floor://bench/file")).text();
  check(file);
  const result = {};
  for (const [name, once] of Object.entries(kinds)) {
    await once();
    const times = [];
    for (let i = 0; i < calls; i++) {
      const started = performance.now();
      await once();
      times.push(performance.now() - started);
    }
    result[name] = median(times);
  }
  await handler.postMessage("result " + JSON.stringify(result));
})().catch((error) => handler.postMessage("failed " + String(error)));
</script></body></html>)html";

struct Host {
    std::string file;    // the file's bytes
    std::string framed;  // the file's text as a reply's JSON value
    bool failed = false;
};

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, std::string_view text) {
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

void serve(WebKitURISchemeRequest* request, gpointer raw) {
    const auto& host = *static_cast<const Host*>(raw);
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    const bool file = path == "/file";
    static const char kOk[] = "ok";
    const bool post = path == "/post";
    const bool took = post && trevalune::shell::posted_body(request).size() >= host.file.size();
    GBytes* bytes = post   ? g_bytes_new_static(took ? kOk : "short", took ? 2 : 5)
                    : file ? g_bytes_new_static(host.file.data(), host.file.size())
                           : g_bytes_new_static(kPage, std::char_traits<char>::length(kPage));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, file || post ? "text/plain; charset=utf-8" : "text/html");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer raw) {
    auto& host = *static_cast<Host*>(raw);
    // WebKit's copy of the message, read where it lies.
    gchar* message = jsc_value_to_string(value);
    const std::string_view text(message);
    JSCContext* context = jsc_value_get_context(value);
    if (text == "reply") {
        reply_with(reply, context, host.file);
    } else if (text == "reply_json") {
        reply_with(reply, context, host.framed);
    } else if (text.starts_with("post\n")) {
        host.failed |= text.size() - 5 != host.file.size();
        reply_with(reply, context, "ok");
    } else if (text.starts_with("post_json\n")) {
        host.failed |= text.size() - 10 < host.file.size();
        reply_with(reply, context, "ok");
    } else {
        if (text.starts_with("result ") && !host.failed) {
            std::printf("%s\n", message + 7);
        } else {
            std::fprintf(stderr, "floor page: %s\n", host.failed ? "a posted copy differs" : message);
            host.failed = true;
        }
        std::fflush(stdout);
        g_free(message);
        gtk_main_quit();
        return FALSE;
    }
    g_free(message);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    trevalune::shell::tune_script_engine();
    gtk_init(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <file> [calls]\n", argv[0]);
        return 2;
    }
    const int calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    Host host;
    std::ifstream in(argv[1], std::ios::binary);
    host.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    host.framed = "{\"id\":1,\"ok\":true,\"value\":";
    trevalune::append_compact_json(host.framed, trevalune::Json(host.file));
    host.framed += '}';

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "floor", &serve, &host, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    g_signal_connect(manager, "script-message-with-reply-received::floor", G_CALLBACK(on_message), &host);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", nullptr);
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
    if (!trevalune::platform::has_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    // The page checks each copy by its length in UTF-16 units, as a string's length counts.
    std::size_t units = 0;
    for (const unsigned char c : host.file) {
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;
    }
    const std::string page = "floor://bench/#" + std::to_string(calls) + "," + std::to_string(units);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page.c_str());
    gtk_main();
    return host.failed ? 1 : 0;
}

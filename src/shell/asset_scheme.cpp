// Our URI scheme: every request of the page is answered from the embedded asset table, except
// those of the page channel's road for large texts (shell/scheme_channel.h), which the page bridge
// answers.

#include <memory>
#include <variant>
#include <vector>

#include "shell/app_origin.h"
#include "shell/asset_server.h"
#include "shell/scheme_channel.h"
#include "shell/text_input_stream.h"
#include "shell/webkit_parts.h"

namespace trevalune::shell {
namespace {

// Holds references only, so the context and the bridge must both outlive the scheme's
// registration.
struct SchemeSources {
    const AppContext& app_context;
    PageBridge& bridge;
};

// The decoding of the page's fetch drops a byte-order mark at the start: this one, so that a text
// that starts with one keeps it.
constexpr std::string_view kTextLead = "\xEF\xBB\xBF";

// Answers `request` with `stream` (taken) as UTF-8 text of `length` bytes, -1 when not known.
void finish_with_text_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request and the response keep references of their own, so ours are dropped here.
    g_object_unref(response);
    g_object_unref(stream);
}

// Every refusal carries the same code, G_IO_ERROR_NOT_FOUND; only the text tells them apart. The
// error stays ours after the call and is freed here.
void finish_with_error(WebKitURISchemeRequest* request, const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Tries the routes in a fixed order: a reply slot, the posted-call path, then the asset table. The
// assets must come last, because their lookup falls back to the main document for a path it does
// not know and would swallow the other two.
void answer_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& sources = *static_cast<const SchemeSources*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // The scheme answers for our host only; "trevalune://elsewhere/" would be another origin.
    if (!uri || !is_app_uri(uri)) return finish_with_error(request, "Not an address of this application");
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (const auto slot = reply_slot_of(path ? path : "")) {
        // The lookup takes the requesting web view as well as the slot number.
        auto text = sources.bridge.take_reply_text(webkit_uri_scheme_request_get_web_view(request), *slot);
        if (!text) return finish_with_error(request, "No reply's text waits there");
        // A reply is either still being streamed or a complete string; only the complete one can
        // be sent with a known length.
        if (auto* streamed = std::get_if<std::shared_ptr<StreamedText>>(&*text))
            return finish_with_streamed_text(request, std::move(*streamed));
        return finish_with_text(request, std::get<std::string>(std::move(*text)));
    }
    if (path && std::string_view(path) == kPostedCallPath) {
        // When the bridge accepts the call, the request is left unfinished on purpose: the bridge
        // answers it, and finishing it here too would answer it twice.
        if (!sources.bridge.take_posted_call(request, posted_body(request)))
            return finish_with_error(request, "Not a call of this application's page");
        return;
    }
    auto served = serve_asset(sources.app_context, path);
    if (!served) return finish_with_error(request, served.error_text());

    // The response can be read after this function has returned, so the body moves to the heap and
    // the GBytes owns it. The vector is deleted when the last reference to the bytes goes, and the
    // asset is not copied.
    auto* body = new std::vector<std::uint8_t>(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), +[](gpointer owner) { delete static_cast<std::vector<std::uint8_t>*>(owner); },
        body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    if (served->content_security_policy) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy->c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

// The length is passed as -1 because the total is not known while the text is still arriving.
void finish_with_streamed_text(WebKitURISchemeRequest* request, std::shared_ptr<StreamedText> text) {
    finish_with_text_stream(request, make_text_input_stream(kTextLead, std::move(text)), -1);
}

void finish_with_text(WebKitURISchemeRequest* request, std::string text) {
    // The string must be on the heap before data() is called: a short string keeps its characters
    // inside the object itself, so a pointer into the local one would dangle after return.
    auto* owned = new std::string(std::move(text));
    GBytes* lead = g_bytes_new_static(kTextLead.data(), kTextLead.size());
    GBytes* body = g_bytes_new_with_free_func(
        owned->data(), owned->size(), +[](gpointer owner) { delete static_cast<std::string*>(owner); }, owned);
    // Two chunks in one stream put the mark before the text without copying the text. The lead
    // needs no free function, being static data.
    GInputStream* stream = g_memory_input_stream_new_from_bytes(lead);
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), body);
    // The announced length counts the mark too: a text of 5 bytes is sent as 8.
    finish_with_text_stream(request, stream, static_cast<gint64>(kTextLead.size() + g_bytes_get_size(body)));
    g_bytes_unref(body);
    g_bytes_unref(lead);
}

// WebKit hands the body over in memory, so reading it does not wait.
std::string posted_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    constexpr std::size_t kPiece = 1 << 20;
    // Only a full piece leads to another read, since a shorter one means the end of the data. A
    // body of 2.5 MiB takes three reads; one of exactly 1 MiB takes a second read that gets 0
    // bytes.
    for (gsize got = kPiece; got == kPiece;) {
        const std::size_t at = body.size();
        // The string grows by a whole piece to give the read room, then is cut back to what
        // arrived.
        body.resize(at + kPiece);
        if (!g_input_stream_read_all(stream, body.data() + at, kPiece, &got, nullptr, nullptr)) got = 0;
        body.resize(at + got);
    }
    g_object_unref(stream);
    return body;
}

void register_asset_scheme(WebKitWebContext* context, const AppContext& app_context, PageBridge& bridge) {
    const std::string scheme(kAppScheme);
    // The callback data lives on the heap because requests arrive long after this function
    // returns; WebKit calls the destroy function when it drops the registration.
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), &answer_request, new SchemeSources{app_context, bridge},
        +[](gpointer sources) { delete static_cast<SchemeSources*>(sources); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure keeps WebKit from treating the page's own assets as mixed content; CORS-enabled lets
    // fetches to the scheme go through the cross-origin checks instead of being refused outright.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace trevalune::shell

// The page's channel to the shell.
//
// The message handler "trevalune" exists only in our script world "trevalune-bridge", and our
// script runs in that world in the top frame only: page script, and any frame inside the page,
// cannot post to the handler directly. The page asks our script by DOM events on `document`
// (shared by both worlds, see ui/src/shell-api); our script puts the page's origin, which page
// script cannot forge in our world, and a line feed before the call's text, and posts that one
// string (an object would cost a serialisation in each process). The reply comes back through the
// message's own reply object. Events go to our world a batch at a time, as one JSON string literal
// in a script that hands the string to the page in one DOM event: the batch stays data, never
// becomes code.
// (WebKit keeps the arguments of webkit_web_view_call_async_javascript_function for good, about
// a byte for every byte sent; an evaluated script's string literal is not kept. Batches pulled by
// the page in the replies to a request it keeps waiting were no faster into a pane, and a reply
// can only be made in the script context WebKit deserialises its messages in, which it replaces
// after about ten seconds without one: a request left waiting at an idle shell could then no
// longer be answered, short of renewing it on a timer.)

#include <utility>

#include "app/diag_log.h"
#include "shell/page_message.h"
#include "shell/webkit_parts.h"

namespace trevalune::shell {
namespace {

constexpr const char* kWorldName = "trevalune-bridge";
constexpr const char* kHandlerName = "trevalune";

constexpr const char* kBridgeScript = R"js((() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.trevalune;
  if (!handler || window.top !== window) return;
  const reply = (text) => document.dispatchEvent(new CustomEvent("trevalune:reply", { detail: String(text) }));
  // The page writes its id first; a text the shell could not take may not parse here either.
  const idOf = (text) => {
    const leading = /^\{"id":(-?\d+)[,}]/.exec(text);
    if (leading) return Number(leading[1]);
    try { return JSON.parse(text).id ?? null; } catch { return null; }
  };
  document.addEventListener("trevalune:call", (event) => {
    const call = event.detail;
    if (typeof call !== "string") return;
    event.preventDefault();
    handler.postMessage(location.origin + "\n" + call).then(reply, (error) =>
      reply(JSON.stringify({ id: idOf(call), ok: false, error: String((error && error.message) || error) })));
  });
})();
)js";

// Runs in our world around the batch's JSON text (an array of event messages) as a string literal.
constexpr std::string_view kDeliverEventsBefore =
    "document.dispatchEvent(new CustomEvent(\"trevalune:event\", { detail: ";
constexpr std::string_view kDeliverEventsAfter = " }));";

// `json` (text of our JSON writer: valid UTF-8, every control character already escaped) as one
// double-quoted script string literal: only quotes and backslashes need a backslash. U+2028 and
// U+2029 may stand in a string literal as they are.
void append_string_literal_of_json_text(std::string& out, std::string_view json) {
    out += '"';
    // One pass, copying the runs between two specials whole (a batch of terminal output has a
    // backslash every few dozen bytes).
    std::size_t from = 0;
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '"' && json[i] != '\\') continue;
        out.append(json, from, i - from);
        out += '\\';
        from = i;
    }
    out.append(json, from);
    out += '"';
}

struct PostedCall {
    std::string origin;
    std::string call;
};

// Our script's message: the origin, a line feed, the call's text (an origin holds no line feed).
PostedCall posted_call(JSCValue* value) {
    if (!jsc_value_is_string(value)) return {};
    char* raw = jsc_value_to_string(value);
    const std::string_view text(raw);
    const std::size_t split = text.find('\n');
    PostedCall posted;
    if (split != std::string_view::npos)
        posted = {std::string(text.substr(0, split)), std::string(text.substr(split + 1))};
    g_free(raw);
    return posted;
}

}  // namespace

PageBridge::~PageBridge() {
    if (m_events_view)
        g_object_remove_weak_pointer(G_OBJECT(m_events_view), reinterpret_cast<gpointer*>(&m_events_view));
}

WebKitUserContentManager* PageBridge::make_content_manager() {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new_for_world(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorldName, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    // Connected before the handler exists, so no message can arrive unheard.
    const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(&PageBridge::on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, kWorldName);
    return manager;
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer raw) {
    auto* self = static_cast<PageBridge*>(raw);
    const std::uint64_t token = self->m_next_token++;
    PostedCall posted = posted_call(value);
    PageMessage message = read_page_message(posted.call);
    if (!message.id) diag_log("Refused a page message that shows no id: " + message.call.error_text());
    self->m_pending.emplace(
        token, Pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))),
                       std::move(message.id).value_or(nullptr)});
    // Every answer, now or from a worker later, reaches the page by way of the window thread, at
    // once when nothing waits there before it.
    Responder responder([self, token](Answer answer) {
        self->m_run_or_post([self, token, answer = std::move(answer)] { self->answer(token, answer); });
    });
    if (!message.call) {
        std::move(responder).reject(message.call.error_text());
        return TRUE;
    }
    self->m_on_call(IncomingCall{std::move(posted.origin), std::move(message.call).value(), std::move(responder)});
    return TRUE;
}

void PageBridge::answer(std::uint64_t token, const Answer& answer) {
    const auto pending = m_pending.find(token);
    if (pending == m_pending.end()) return;
    // The page hears the events emitted before this answer ahead of it, as when each went alone.
    m_events.send_waiting();
    const std::string message = reply_message(pending->second.id, answer);
    JSCValue* value = jsc_value_new_string(pending->second.context, message.c_str());
    webkit_script_message_reply_return_value(pending->second.reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(pending->second.reply);
    g_object_unref(pending->second.context);
    m_pending.erase(pending);
}

void PageBridge::deliver_event(std::string message) { m_events.add(message); }

void PageBridge::send_events(std::string batch) {
    if (!m_events_view) return;
    std::string script;
    script.reserve(kDeliverEventsBefore.size() + batch.size() + batch.size() / 4 + kDeliverEventsAfter.size());
    script.append(kDeliverEventsBefore);
    append_string_literal_of_json_text(script, batch);
    script.append(kDeliverEventsAfter);
    webkit_web_view_evaluate_javascript(m_events_view, script.data(), static_cast<gssize>(script.size()), kWorldName,
                                        nullptr, nullptr, nullptr, nullptr);
}

// Events wait for one view at a time; when it is finalised, the pointer clears and they are dropped.
void PageBridge::show_events_in(WebKitWebView* view) {
    if (m_events_view == view) return;
    m_events.send_waiting();
    if (m_events_view)
        g_object_remove_weak_pointer(G_OBJECT(m_events_view), reinterpret_cast<gpointer*>(&m_events_view));
    m_events_view = view;
    if (view) g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&m_events_view));
}

}  // namespace trevalune::shell

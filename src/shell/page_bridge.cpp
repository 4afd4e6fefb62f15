// The page's channel to the shell.
//
// The message handler "trevalune" exists only in our script world "trevalune-bridge", and our
// script runs in that world in the top frame only: page script, and any frame inside the page,
// cannot post to the handler directly. The page asks our script by DOM events on `document`
// (shared by both worlds, see ui/src/shell-api); our script puts the page's origin, which page
// script cannot forge in our world, and a line feed before the call's text, and posts that one
// string (an object would cost a serialisation in each process). The reply comes back through the
// message's own reply object. A large text of an answer does not: it waits at our scheme
// (shell/scheme_channel.h), the reply names where, and our script fetches it from there, once, and
// hands it to the page as it is, one DOM event before the reply it is part of (WebKit copies a
// reply through its serialisation, at about twice what a fetch of the same text costs the page).
// Until that text is in, what came after the reply waits in our script, so nothing overtakes it.
// A large text that a work makes while the call is under way (a body still downloading) waits
// there as it comes: our script is told its slot at once, by a line before whatever it is sent
// next (the reply to the waiting request for events, released for it, or to a call), and starts
// reading; the reply that names the slot then finds that read nearly done, and only from then on
// does anything wait for it. The text's end is given only when the answer holds that very text;
// otherwise the read fails, our script forgets it, and the reply is what it would have been.
// A large call goes the other way by our scheme: our script POSTs its message, headed by a secret
// of the document that only our world is told (over this channel), and the POST's answer is the
// text a message's reply would be. WebKit hands the host a POST's body as UTF-8 it made at the
// speed of memory; a message's string it converts character by character (half of a 10 MB
// write's time on the window thread, measured).
// Our script's fetch is not bound by the page's connect-src: our world is not the page's.
// Events come the same way: our script keeps one request of its own waiting (the origin alone, no
// line feed), and the reply to it is every batch of events waiting (shell/page_message.h), which
// the script hands to the page one DOM event a batch before it asks again; an answer carries the
// batches the page has not asked for yet before its own text, so it never overtakes them. The
// batches stay data, never become code, and the page takes them as fast as it handles them; a
// terminal's text in them is neither escaped here nor parsed there.
// Why not an evaluated script holding the batch as a string literal: WebKit copies, hashes and
// lexes the whole batch as script source on the web process's main thread, which a pane's flood
// keeps busy (pulled, long lines reach a pane ~20 % faster, and the web process peaks ~200 MiB
// lower). Not webkit_web_view_call_async_javascript_function either: WebKit keeps its arguments
// for good, about a byte for every byte sent.
// A document asks no more once it is hidden: a reply WebKit hands its closures after the next
// document has committed would otherwise keep a second request going beside the new document's.
// A reply's value must be made in the script context WebKit read the latest message in: WebKit
// replaces that context after about ten seconds without a message, and a value of an older or of
// our own context crashes it. So the waiting request is renewed (released, and asked again) after
// five seconds without events.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/diag_log.h"
#include "shell/app_origin.h"
#include "shell/page_message.h"
#include "shell/webkit_parts.h"

namespace trevalune::shell {
namespace {

constexpr const char* kWorldName = "trevalune-bridge";
constexpr const char* kHandlerName = "trevalune";
// A waiting request for events is renewed after this long without events (see the top of the file).
constexpr gint64 kRenewEventRequestAfter = 5 * G_USEC_PER_SEC;

constexpr std::string_view kBridgeScript = R"js((() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.trevalune;
  if (!handler || window.top !== window) return;
  // Hands on the batches at the start of `text`, each its texts' length, a line feed, its list of
  // events, a line feed and its texts; returns where they end (an answer starts with "{").
  const deliver = (text) => {
    let at = 0;
    while (at < text.length && text.charCodeAt(at) >= 48 && text.charCodeAt(at) <= 57) {
      const counted = text.indexOf("\n", at);
      const end = text.indexOf("\n", counted + 1) + 1 + Number(text.slice(at, counted));
      document.dispatchEvent(new CustomEvent("trevalune:event", { detail: text.slice(counted + 1, end) }));
      at = end;
    }
    return at;
  };
  // What the shell sends is handed on in the order it came; a handling that returns a promise (a
  // reply whose text is being fetched) holds up those after it until it is done.
  const waiting = [];
  let holding = false;
  const handleNow = (handle) => {
    const later = handle();
    if (!later) return;
    holding = true;
    later.then(() => {
      holding = false;
      while (!holding && waiting.length > 0) handleNow(waiting.shift());
    });
  };
  const inTurn = (handle) => (holding ? waiting.push(handle) : handleNow(handle));
  const answered = (answer) => { document.dispatchEvent(new CustomEvent("trevalune:reply", { detail: answer })); };
  // The page writes its id first; a text the shell could not take may not parse here either.
  const idOf = (text) => {
    const leading = /^\{"id":(-?\d+)[,}]/.exec(text);
    if (leading) return Number(leading[1]);
    try { return JSON.parse(text).id ?? null; } catch { return null; }
  };
  const failed = (call, error) => JSON.stringify({ id: idOf(call), ok: false, error: String((error && error.message) || error) });
  const fetchText = (slot) => fetch("/~reply/" + slot)
    .then((response) => (response.ok ? response.text() : Promise.reject(new Error("status " + response.status))));
  // The texts still being made, read from the moment a line "^<slot>" at the start of what the
  // shell sends names them, until the reply naming the slot takes the read; one that fails is
  // forgotten. Returns what follows those lines.
  const reading = new Map();
  const startReads = (text) => {
    let at = 0;
    while (text.charCodeAt(at) === 94) {
      const lineEnd = text.indexOf("\n", at);
      const slot = text.slice(at + 1, lineEnd);
      const read = fetchText(slot);
      reading.set(slot, read);
      read.catch(() => { reading.delete(slot); });
      at = lineEnd + 1;
    }
    return at === 0 ? text : text.slice(at);
  };
  // An answer comes after the batches of events emitted before it; "~" starts the line of the slot
  // that holds its large text.
  const reply = (text) => {
    const at = deliver(text);
    if (text.charCodeAt(at) !== 126) return answered(text.slice(at));
    const lineEnd = text.indexOf("\n", at);
    const answer = text.slice(lineEnd + 1);
    const slot = text.slice(at + 1, lineEnd);
    const read = reading.get(slot) || fetchText(slot);
    reading.delete(slot);
    return read
      .then((large) => {
        document.dispatchEvent(new CustomEvent("trevalune:reply-text", { detail: large }));
        answered(answer);
      }, (error) => answered(failed(answer, "The shell's answer could not be fetched: " + String((error && error.message) || error))));
  };
  // A large text of a call's arguments comes as it is, one DOM event before its call, and goes
  // beside the call's JSON (which holds no line feed).
  let beside = null;
  // A message this long goes as the body of a POST to our scheme, headed by this document's
  // secret, which only our world is told. Calls after one wait until it is answered, so the shell
  // takes the page's calls in the order they were made.
  let secret = null;
  const post = (message) => (secret ??= handler.postMessage(location.origin + "\t").then(String))
    .then((key) => fetch("/~call", { method: "POST", body: key + "\n" + message }))
    .then((response) => (response.ok ? response.text() : Promise.reject(new Error("status " + response.status))));
  let posted = null;  // settles once every call posted so far is answered
  const send = (message) => {
    const large = message.length >= 262144;
    const go = () => (large ? post(message) : handler.postMessage(message));
    if (!posted && !large) return go();
    const sent = (posted || Promise.resolve()).then(go);
    if (large) {
      const settled = sent.then(() => {}, () => {});
      posted = settled;
      settled.then(() => { if (posted === settled) posted = null; });
    }
    return sent;
  };
  document.addEventListener("trevalune:call-text", (event) => {
    beside = typeof event.detail === "string" ? event.detail : null;
  });
  document.addEventListener("trevalune:call", (event) => {
    const call = event.detail;
    const text = beside;
    beside = null;
    if (typeof call !== "string") return;
    event.preventDefault();
    const message = text !== null && call.indexOf("\n") < 0
      ? location.origin + "\r\n" + call + "\n" + text : location.origin + "\n" + call;
    send(message).then((text) => {
      const rest = startReads(String(text));
      inTurn(() => reply(rest));
    }, (error) => inTurn(() => answered(failed(call, error))));
  });
  // One request for events always waits at the shell; an empty reply releases it, a refusal ends
  // the asking. A reply that reaches this document after it was replaced must not make it ask
  // again: its request would take the new document's events, and it would hand them to itself.
  let replaced = false;
  window.addEventListener("pagehide", () => { replaced = true; });
  const askForEvents = () => handler.postMessage(location.origin).then((batches) => {
    if (replaced) return;
    const rest = batches ? startReads(String(batches)) : "";
    if (rest) inTurn(() => { deliver(rest); });
    askForEvents();
  }, () => {});
  askForEvents();
})();
)js";
static_assert(kBridgeScript.find(kReplySlotPath) != std::string_view::npos &&
                  kBridgeScript.find(kPostedCallPath) != std::string_view::npos,
              "our script uses the scheme's paths of the page channel");

// What our script sends, as a message or as the body of a POST after its secret: the origin, a
// line feed and the call's text (an origin holds no line feed); or the origin, a carriage return
// and a line feed, the call's JSON (which holds no line feed), a line feed and the text that goes
// beside it (which may hold NUL); as a message also the origin alone (a request for events), or
// the origin and a tab (for the secret). Page script makes our script send only calls.
struct ChannelText {
    std::string_view origin;
    std::optional<std::string_view> call;    // none: a request for events, or for the secret
    std::optional<std::string_view> beside;  // the text beside the call's JSON
    bool asks_secret = false;
};

ChannelText read_channel_text(std::string_view whole) {
    ChannelText read;
    // Only a text beside a call may hold NUL; the rest is read up to one, as ever.
    const std::string_view text = whole.substr(0, whole.find('\0'));
    const std::size_t split = text.find('\n');
    read.origin = text.substr(0, split);
    if (split != std::string_view::npos) read.call = text.substr(split + 1);
    if (!read.call && read.origin.ends_with('\t')) {
        read.asks_secret = true;
        read.origin.remove_suffix(1);
    }
    if (read.call && read.origin.ends_with('\r')) {
        read.origin.remove_suffix(1);
        const std::size_t json_end = read.call->find('\n');
        if (json_end != std::string_view::npos) {
            read.beside = whole.substr(split + 1 + json_end + 1);
            read.call = read.call->substr(0, json_end);
        }
    }
    return read;
}

// A message, read where WebKit's copy of it lies.
struct PostedMessage {
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes{nullptr, &g_bytes_unref};  // what `text` lies in
    ChannelText text;
};

PostedMessage posted_message(JSCValue* value) {
    PostedMessage posted;
    if (!jsc_value_is_string(value)) {
        posted.text.call.emplace();  // a call that is not JSON
        return posted;
    }
    posted.bytes.reset(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(posted.bytes.get(), &size));
    posted.text = read_channel_text(std::string_view(data ? data : "", size));
    return posted;
}

// Whether the text streamed is the answer's member, which is then left null in the answer (the
// page has it from the stream). They are the same bytes by construction: the work fed what its
// answer then holds, and completes the stream only when the member is those bytes unchanged; the
// stream is also ended only at the member's length.
bool streamed_member_taken(const std::string& key, StreamedText& text, Answer& answer) {
    if (!answer.resolved || !answer.value.is_object()) return false;
    const auto member = answer.value.find(key);
    if (member == answer.value.end() || !member->is_string()) return false;
    if (!text.end_if(member->get_ref<const std::string&>().size())) return false;
    *member = nullptr;
    return true;
}

}  // namespace

void PageBridge::return_string(WebKitScriptMessageReply* reply, const std::string& text) {
    // By length: a terminal's text may hold NUL.
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(m_reply_context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    m_memory_return.traffic(text.size());
}

PageBridge::~PageBridge() {
    show_events_in(nullptr);
    if (m_renew_timer) g_source_remove(m_renew_timer);
    for (auto& [token, pending] : m_pending) {
        if (pending.reply) webkit_script_message_reply_unref(pending.reply);
        if (pending.request) g_object_unref(pending.request);
    }
    if (m_reply_context) g_object_unref(m_reply_context);
}

WebKitUserContentManager* PageBridge::make_content_manager() {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new_for_world(std::string(kBridgeScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
    PostedMessage posted = posted_message(value);
    WebKitScriptMessageReply* held = webkit_script_message_reply_ref(reply);
    // Held while it is the latest, so a context that replaces it is never one at the same address.
    if (JSCContext* context = jsc_value_get_context(value); context != self->m_reply_context) {
        if (self->m_reply_context) g_object_unref(self->m_reply_context);
        self->m_reply_context = JSC_CONTEXT(g_object_ref(context));
    }
    const ChannelText& text = posted.text;
    if (!text.call) {
        // Events, and the secret, are for our own document only.
        if (text.origin != kAppOrigin || !self->m_events_view) {
            webkit_script_message_reply_return_error_message(held, "Events are for the application's page only");
            webkit_script_message_reply_unref(held);
        } else if (text.asks_secret) {
            self->return_string(held, self->m_call_secret.issue());
        } else {
            self->page_asks_for_events(held);
        }
        return TRUE;
    }
    self->take_call(std::string(text.origin), *text.call, text.beside, held, nullptr);
    return TRUE;
}

void PageBridge::take_call(std::string origin, std::string_view call, std::optional<std::string_view> beside,
                           WebKitScriptMessageReply* reply, WebKitURISchemeRequest* request) {
    const std::uint64_t token = m_next_token++;
    PageMessage message = read_page_message(call, beside);
    if (!message.id) diag_log("Refused a page message that shows no id: " + message.call.error_text());
    m_pending.emplace(token,
                      Pending{reply, request, std::move(message.id).value_or(nullptr), m_document, std::nullopt});
    // Every answer, now or from a worker later, reaches the page by way of the window thread, at
    // once when nothing waits there before it.
    auto member_streams = std::make_shared<const MemberStreams>(
        MemberStreams{kSchemeTextBytes, [this, token](std::string key, std::shared_ptr<StreamedText> text) {
                          open_member_stream(token, std::move(key), std::move(text));
                      }});
    Responder responder(
        [this, token](Answer answer) {
            m_run_or_post(
                [this, token, answer = std::move(answer)]() mutable { this->answer(token, std::move(answer)); });
        },
        std::move(member_streams));
    if (!message.call) {
        std::move(responder).reject(message.call.error_text());
        return;
    }
    m_on_call(IncomingCall{std::move(origin), std::move(message.call).value(), std::move(responder)});
}

bool PageBridge::take_posted_call(WebKitURISchemeRequest* request, std::string_view body) {
    // The secret, a line feed, then what a message of a call holds.
    const std::size_t secret_end = body.find('\n');
    const ChannelText text =
        read_channel_text(secret_end == std::string_view::npos ? std::string_view() : body.substr(secret_end + 1));
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const bool ours = method && std::string_view(method) == "POST" && m_events_view &&
                      webkit_uri_scheme_request_get_web_view(request) == m_events_view &&
                      secret_end != std::string_view::npos && m_call_secret.admits(body.substr(0, secret_end)) &&
                      text.call && text.origin == kAppOrigin;
    if (!ours) {
        // Nothing of the body is logged: a secret may be in it.
        diag_log("Refused a call posted to the application's scheme that did not come from its page's script");
        return false;
    }
    take_call(std::string(kAppOrigin), *text.call, text.beside, nullptr,
              WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    return true;
}

void PageBridge::page_asks_for_events(WebKitScriptMessageReply* request) {
    // One document asks once at a time: a second request comes from a newer document, or from a
    // page whose first was released (it asks again whenever one is).
    release_event_request();
    m_event_request = request;
    m_event_request_since = g_get_monotonic_time();
    // Renewed before WebKit replaces the context of the latest message (see the top of the file).
    // A request is mostly answered within milliseconds, and a key's echo makes one: one timer
    // serves them all rather than one made and removed for each.
    if (!m_renew_timer) renew_event_request_in(kRenewEventRequestAfter);
    m_events.page_asks();
    // Lines for our script go at once, with no events if none wait.
    if (m_event_request && !m_notes.empty()) release_event_request();
}

void PageBridge::answer(std::uint64_t token, Answer&& answer) {
    const auto pending = m_pending.find(token);
    if (pending == m_pending.end()) return;
    // The lines for our script and the events emitted before the answer, which the page has not
    // asked for yet, go with it; those waiting now are a newer document's when an earlier one made
    // the call.
    const bool current = pending->second.document == m_document;
    const std::optional<StreamedMember> streamed = std::move(pending->second.streamed);
    const bool streamed_taken = streamed && current && streamed_member_taken(streamed->key, *streamed->text, answer);
    if (streamed && !streamed_taken) fail_member_stream(*streamed);
    std::string text;
    if (current) {
        text = m_events.take_waiting();
        if (!m_notes.empty()) text.insert(0, std::exchange(m_notes, {}));
    }
    if (streamed_taken) {
        append_slot_reply(text, pending->second.id, answer.value, streamed->slot, streamed->key);
    } else {
        // A large text waits for the page at our scheme; an earlier document would never fetch it.
        auto large = current && answer.resolved ? take_scheme_text(answer.value) : std::nullopt;
        if (large) {
            const std::string slot = m_reply_texts.put(std::move(large->text));
            append_slot_reply(text, pending->second.id, answer.value, slot, large->member);
        } else {
            append_reply_message(text, pending->second.id, answer);
        }
    }
    if (pending->second.request) {
        m_memory_return.traffic(text.size());
        finish_with_text(pending->second.request, std::move(text));
        g_object_unref(pending->second.request);
    } else {
        return_string(pending->second.reply, text);
    }
    m_pending.erase(pending);
}

void PageBridge::open_member_stream(std::uint64_t token, std::string key, std::shared_ptr<StreamedText> text) {
    const auto pending = m_pending.find(token);
    // Only the document shown reads it: for one replaced, nobody would.
    if (pending == m_pending.end() || pending->second.document != m_document || !m_events_view) return text->fail();
    if (pending->second.streamed) fail_member_stream(*pending->second.streamed);
    const std::string slot = m_reply_texts.put(text);
    m_notes += '^';
    m_notes += slot;
    m_notes += '\n';
    pending->second.streamed = StreamedMember{slot, std::move(key), std::move(text)};
    // Our script starts reading at once: by the request for events when it waits, else by
    // whatever it is sent next.
    if (m_event_request) release_event_request();
}

// Our script's read of it fails, and it forgets it. A slot it has not been told of yet goes with
// its line; one it has stays, failing, for the read it has begun.
void PageBridge::fail_member_stream(const StreamedMember& streamed) {
    streamed.text->fail();
    const std::string line = '^' + streamed.slot + '\n';
    if (const std::size_t at = m_notes.find(line); at != std::string::npos) {
        m_notes.erase(at, line.size());
        m_reply_texts.take(streamed.slot);
    }
}

std::optional<ReplyText> PageBridge::take_reply_text(WebKitWebView* asking, std::string_view slot) {
    // Only our own view's page may have one; no name is logged, it may still be waiting.
    auto text = asking && asking == m_events_view ? m_reply_texts.take(slot) : std::nullopt;
    if (!text) diag_log("Refused a request for a reply's text that is not waiting for this view");
    return text;
}

void PageBridge::deliver_event(PageEvent event) {
    if (m_events_view) m_events.add(event);
}

void PageBridge::send_events(std::string batch) {
    if (!m_notes.empty()) batch.insert(0, std::exchange(m_notes, {}));
    return_string(std::exchange(m_event_request, nullptr), batch);
}

// With no events (the lines for our script alone, often none): the page, if it still lives, asks
// again.
void PageBridge::release_event_request() {
    if (!m_event_request) return;
    return_string(std::exchange(m_event_request, nullptr), std::exchange(m_notes, {}));
    // Events that come before the page asks again wait for it: none may go into the spent request.
    m_events.request_released();
}

// The timer renews the request waiting when it fires only once that one has waited its whole time;
// one made since waits on for the rest of its own.
void PageBridge::renew_event_request_in(gint64 microseconds) {
    const auto milliseconds = static_cast<guint>((microseconds + 999) / 1000);
    m_renew_timer = g_timeout_add(
        milliseconds,
        +[](gpointer raw) -> gboolean {
            auto* self = static_cast<PageBridge*>(raw);
            self->m_renew_timer = 0;
            if (!self->m_event_request) return G_SOURCE_REMOVE;
            const gint64 waited = g_get_monotonic_time() - self->m_event_request_since;
            if (waited >= kRenewEventRequestAfter)
                self->release_event_request();
            else
                self->renew_event_request_in(kRenewEventRequestAfter - waited);
            return G_SOURCE_REMOVE;
        },
        this);
}

void PageBridge::document_replaced() {
    ++m_document;
    // What is still being made for the earlier document is read by nobody.
    for (auto& [token, pending] : m_pending)
        if (pending.streamed) pending.streamed->text->fail();
    m_notes.clear();
    m_reply_texts.clear();
    m_call_secret.forget();
    release_event_request();
    m_events.page_gone();
}

void PageBridge::on_view_gone(gpointer raw, GObject*) {
    auto* self = static_cast<PageBridge*>(raw);
    self->m_events_view = nullptr;
    self->document_replaced();
}

// Events go to one view at a time; when it is finalised, what waits for it is dropped.
void PageBridge::show_events_in(WebKitWebView* view) {
    if (m_events_view == view) return;
    if (m_events_view) g_object_weak_unref(G_OBJECT(m_events_view), &PageBridge::on_view_gone, this);
    document_replaced();
    m_events_view = view;
    if (view) g_object_weak_ref(G_OBJECT(view), &PageBridge::on_view_gone, this);
}

}  // namespace trevalune::shell

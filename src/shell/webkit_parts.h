#pragma once
// The WebKitGTK pieces of the shell, each in its own file. Internal to src/shell; window thread only.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_call.h"
#include "platform/process_memory.h"
#include "shell/app_context.h"
#include "shell/burst_memory_return.h"
#include "shell/event_hub.h"
#include "shell/native_dialogs.h"
#include "shell/page_message.h"
#include "shell/scheme_channel.h"
#include "support/json.h"

namespace trevalune::shell {

// web_context.cpp: the one web context, with a memory target for its web process (what a flood
// left is given back once it sits above the target).
WebKitWebContext* make_web_context();
// How often the script engine collects, in this process and the web processes it starts: set
// before the toolkit starts (the engine reads it from the environment once, at its start).
void tune_script_engine();

class PageBridge;

// asset_scheme.cpp: serves our scheme from the embedded table, and the large texts of replies
// that wait in `bridge` at their slots; registers it secure and CORS-enabled (a secure context
// gives the page crypto.randomUUID).
void register_asset_scheme(WebKitWebContext* context, const AppContext& app_context, PageBridge& bridge);
// Answers `request` with `text` as UTF-8 (text/plain), taking the text: no copy of it is made.
void finish_with_text(WebKitURISchemeRequest* request, std::string text);
// The same for a text still being made: the page reads it as it comes.
void finish_with_streamed_text(WebKitURISchemeRequest* request, std::shared_ptr<StreamedText> text);
// The whole body of a request (a POST's), empty when it has none.
std::string posted_body(WebKitURISchemeRequest* request);

// navigation_policy.cpp: the view stays on our origin and opens no window. A link the user
// clicked that leads elsewhere goes to `open_elsewhere`.
void connect_navigation_policy(WebKitWebView* view, std::function<void(std::string uri)> open_elsewhere);

// page_dialogs.cpp: the page's alert() shows a native message box and returns at once; its
// confirm() waits for a native OK/Cancel question and is true only for OK.
void connect_page_dialogs(WebKitWebView* view, NativeDialogs& dialogs);

// automation.cpp: lets WebKitWebDriver drive the window; the driver's new browsing contexts are the
// main web view.
void enable_automation(WebKitWebContext* context, const AppContext& app_context,
                       std::function<WebKitWebView*()> main_view);

// page_bridge.cpp: the page's channel to the shell. A script of our own, in a script world of its
// own and in the top frame only, carries calls from the page to the message handler, and keeps one
// request for events waiting there; replies, and the events in the replies to those requests, go
// back through each message's own reply. Everything crosses as JSON text, except a terminal's text,
// which rides beside its event as it is. The bridge reads each message once, at the edge, and is
// the sink of the page's events.
class PageBridge final : public PageSink {
public:
    struct IncomingCall {
        std::string origin;  // of the calling page, as our script saw it
        PageCall call;
        Responder responder;
    };
    using CallHandler = std::function<void(IncomingCall call)>;
    using Post = std::function<void(UniqueFunction<void()>)>;

    // `at_batch_end` runs a task once the tasks queued on the window thread now have run;
    // `run_or_post` runs it at once when nothing waits there before it, else posts it: every
    // answer arrives through it, after what was queued before.
    PageBridge(CallHandler on_call, Post at_batch_end, Post run_or_post)
        : m_on_call(std::move(on_call)),
          m_run_or_post(std::move(run_or_post)),
          m_events([this](std::string batch) { send_events(std::move(batch)); }, std::move(at_batch_end)) {}
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;
    ~PageBridge() override;

    // The content manager of the main view, with our script and handler in place.
    WebKitUserContentManager* make_content_manager();

    // The view whose page hears the events; until there is one, and once it is gone, events are
    // dropped.
    void show_events_in(WebKitWebView* view);
    // The view shows a new document: the earlier one's request for events is released and what
    // waited for it dropped; events wait for the new document's own request.
    void document_replaced();

    // PageSink: events go out in batches, one per request of the page (at most kEventBatchBytes
    // each), in emission order; an answer goes after the events emitted before it.
    void deliver_event(PageEvent event) override;

    // The large text of a reply waiting under `slot`, once, for a request from the view that shows
    // the events (the only one whose page is answered this way); nullopt otherwise, logged.
    std::optional<ReplyText> take_reply_text(WebKitWebView* asking, std::string_view slot);
    // A call our script POSTed to the scheme (see shell/scheme_channel.h), answered through
    // `request` with the text a message's reply would be; false, and nothing taken, when it is not
    // from our page's script of the document shown (logged).
    bool take_posted_call(WebKitURISchemeRequest* request, std::string_view body);

private:
    // A text member of a call's answer that our script reads from its slot while it is made.
    struct StreamedMember {
        std::string slot;
        std::string key;
        std::shared_ptr<StreamedText> text;
    };
    // A call waiting for its answer, and the way back: a message's reply, or a POST's request.
    struct Pending {
        WebKitScriptMessageReply* reply = nullptr;
        WebKitURISchemeRequest* request = nullptr;
        Json id;
        std::uint64_t document = 0;  // the one that called
        std::optional<StreamedMember> streamed;
    };
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static void on_view_gone(gpointer self, GObject* view);
    void return_string(WebKitScriptMessageReply* reply, const std::string& text);  // and unrefs it
    // One of `reply` and `request` is the way back; both are unreffed once answered.
    void take_call(std::string origin, std::string_view call, std::optional<std::string_view> beside,
                   WebKitScriptMessageReply* reply, WebKitURISchemeRequest* request);
    void page_asks_for_events(WebKitScriptMessageReply* request);
    void answer(std::uint64_t token, Answer&& answer);
    void open_member_stream(std::uint64_t token, std::string key, std::shared_ptr<StreamedText> text);
    void fail_member_stream(const StreamedMember& streamed);
    void send_events(std::string batch);
    void release_event_request();
    void renew_event_request_in(gint64 microseconds);

    CallHandler m_on_call;
    Post m_run_or_post;
    std::map<std::uint64_t, Pending> m_pending;
    std::uint64_t m_next_token = 1;
    std::uint64_t m_document = 0;  // counts the documents shown
    EventOutbox m_events;
    ReplySlots m_reply_texts;  // of the current document
    std::string m_notes;       // lines for our script that go before what it is sent next (see answer)
    CallSecret m_call_secret;  // of the current document
    WebKitScriptMessageReply* m_event_request = nullptr;              // the page's waiting request for events
    JSCContext* m_reply_context = nullptr;                            // the latest message's: replies are made in it
    guint m_renew_timer = 0;                                          // renews the waiting request for events
    gint64 m_event_request_since = 0;                                 // when it was made (monotonic clock)
    BurstMemoryReturn m_memory_return{platform::return_free_memory};  // after a flood to the page
    WebKitWebView* m_events_view = nullptr;                           // not owned; cleared when the view goes
};

}  // namespace trevalune::shell

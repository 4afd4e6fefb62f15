#pragma once
// The page's event subscriptions: which events have listeners, and delivery of each emission, in
// emission order, to the page as data, grouped into few calls on the way. Window thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "app/shell_services.h"
#include "shell/page_message.h"
#include "support/json.h"

namespace trevalune::shell {

// Where delivered events go: the page bridge itself, or a test's recorder.
class PageSink {
public:
    virtual ~PageSink() = default;
    // A rendered event; the sink hands it to page script as data.
    virtual void deliver_event(PageEvent event) = 0;
};

// Events on their way to the page, which asks for them: it keeps one request waiting, and each
// request takes every batch waiting. What is emitted while tasks run on the window thread goes out
// together, once they have run, in emission order, in batches of at most kEventBatchBytes. An
// answer takes the batches still waiting along with it, so that the page hears them first.
// Window thread only.
class EventOutbox {
public:
    // Batches, one after the other, into the page's request.
    using Send = std::function<void(std::string batches)>;
    using Post = std::function<void(UniqueFunction<void()>)>;  // a task for when the queued ones have run

    EventOutbox(Send send, Post at_batch_end, std::size_t batch_limit = kEventBatchBytes)
        : m_send(std::move(send)), m_at_batch_end(std::move(at_batch_end)), m_batcher(batch_limit) {}

    void add(const PageEvent& event);
    // The page asks for events: the batches waiting go at once, else the next ones when they come.
    void page_asks();
    // For an answer: the batches waiting (empty when none wait).
    std::string take_waiting();
    // The page's request was answered empty (renewed): what comes waits for its next one.
    void request_released() { m_page_asks = false; }
    // The page went (a new document, or none): its request is void and what waited is dropped.
    void page_gone();

    bool page_waiting() const { return m_page_asks; }

private:
    void seal();
    void keep(std::string batch);  // a finished batch, behind those already ready
    void send_if_asked();

    Send m_send;
    Post m_at_batch_end;
    EventBatcher m_batcher;
    std::string m_ready;  // finished batches; the batcher's open one comes after them
    bool m_page_asks = false;
    bool m_seal_posted = false;
};

// Names of letters, digits, "-", "/", ":" and "_", not empty.
bool is_valid_event_name(std::string_view name);

class EventHub {
public:
    explicit EventHub(PageSink& sink) : m_sink(sink) {}

    // Registers the page's handler `handler_id` for `event` (replacing what that id listened to).
    void listen(std::string event, std::uint64_t handler_id);
    void unlisten(std::uint64_t handler_id);

    // Delivers one emission when the page listens to it and returns true; else drops it.
    bool deliver(PageEvent event);
    bool emit(std::string_view event, const Json& payload) {
        return deliver(render_page_event(std::string(event), payload));
    }

    // A new document starts with no listeners.
    void forget_all();

    std::size_t listener_count(std::string_view event) const;

private:
    PageSink& m_sink;
    std::map<std::uint64_t, std::string> m_handlers;
    std::map<std::string, std::size_t, std::less<>> m_counts;
};

}  // namespace trevalune::shell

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
    // `message` is a rendered event's text; the sink hands it to page script as data.
    virtual void deliver_event(std::string message) = 0;
};

// Events on their way to the page. What is emitted while tasks run on the window thread goes out
// together, once they have run (in the same wake-up when nothing was posted meanwhile), in
// emission order, and sooner in kEventBatchBytes parts when it grows that large. An answer must be
// preceded by send_waiting(), so that the page hears the events emitted before it first. Window
// thread only.
class EventOutbox {
public:
    using Send = std::function<void(std::string batch)>;  // an `events` text, to the page
    // Runs a task once the tasks queued on the window thread now have run.
    using Post = std::function<void(UniqueFunction<void()>)>;

    EventOutbox(Send send, Post at_batch_end, std::size_t batch_limit = kEventBatchBytes)
        : m_send(std::move(send)), m_at_batch_end(std::move(at_batch_end)), m_batcher(batch_limit) {}

    // `message` is a rendered event's text.
    void add(std::string_view message);
    // Sends what waits now; before an answer, and when the page changes.
    void send_waiting();

private:
    Send m_send;
    Post m_at_batch_end;
    EventBatcher m_batcher;
    bool m_send_posted = false;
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

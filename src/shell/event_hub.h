#pragma once
// The page's event subscriptions: which events have listeners, and delivery of each emission, in
// emission order, to the page as data. Window thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "support/json.h"

namespace trevalune::shell {

// Where delivered events go: the page of the window (the WebKit bridge) or a test's recorder.
class PageSink {
public:
    virtual ~PageSink() = default;
    // `message` is event_message() text; the sink hands it to page script as an argument.
    virtual void deliver_event(std::string message) = 0;
};

// Names of letters, digits, "-", "/", ":" and "_", not empty.
bool is_valid_event_name(std::string_view name);

class EventHub {
public:
    explicit EventHub(PageSink& sink) : m_sink(sink) {}

    // Registers the page's handler `handler_id` for `event` (replacing what that id listened to).
    void listen(std::string event, std::uint64_t handler_id);
    void unlisten(std::uint64_t handler_id);

    // Delivers one emission when the page listens to `event`; else drops it.
    void emit(std::string_view event, const Json& payload);

    // A new document starts with no listeners.
    void forget_all();

    std::size_t listener_count(std::string_view event) const;

private:
    PageSink& m_sink;
    std::map<std::uint64_t, std::string> m_handlers;
    std::map<std::string, std::size_t, std::less<>> m_counts;
};

}  // namespace trevalune::shell

#pragma once
// What the back end uses of the desktop shell: the window thread and the page's events. Only
// src/shell/ implements it over GTK/WebKit; tests use a fake.

#include <array>
#include <charconv>
#include <functional>
#include <string>
#include <string_view>

#include "app/page_terminal_events.h"
#include "pty/session_events.h"
#include "support/json.h"
#include "support/unique_function.h"

namespace trevalune {

// One event on its way to the page: its name and its finished wire text
// {"event": "<name>", "payload": <JSON>}; for a payload with a terminal's text in it, the text is
// not in the message but beside it, as it is, and the message says where it goes:
// {"event", "payload" (without the text), "text": ["<the payload's key>", <its UTF-16 length>]}.
// The page then takes the text without a JSON parse (see the events form in shell/page_message.h).
struct PageEvent {
    std::string name;
    std::string message;
    std::string text;            // the payload's text, when the message has a "text"
    std::size_t text_units = 0;  // its length in UTF-16 code units
};

// Any thread: renders the event's text where it is emitted (the reader thread for terminal
// output), so the window thread only moves finished strings. Written in two parts rather than as
// one object, so the payload is not copied first.
inline PageEvent render_page_event(std::string name, const Json& payload) {
    std::string message =
        "{\"event\":" + to_compact_json(Json(name)) + ",\"payload\":" + to_compact_json(payload) + "}";
    return PageEvent{std::move(name), std::move(message), {}, 0};
}

// The message of an event with a text as the payload's `key`, up to the text's length: the same for
// every event of one name, payload and key, so a caller that sends many can render it once.
inline std::string render_page_event_head_with_text(std::string name, const Json& payload, std::string_view key) {
    std::string message = render_page_event(std::move(name), payload).message;
    message.pop_back();  // the closing brace, which now comes after "text"
    message += ",\"text\":[" + to_compact_json(Json(key)) + ",";
    return message;
}

// The event `name` of that `head` with `text` (valid UTF-8, `units` UTF-16 code units long).
inline PageEvent page_event_with_text(std::string name, std::string_view head, std::string text, std::size_t units) {
    std::array<char, 24> digits{};
    const auto digits_end = std::to_chars(digits.data(), digits.data() + digits.size(), units).ptr;
    std::string message;
    message.reserve(head.size() + digits.size() + 2);
    message.append(head).append(digits.data(), static_cast<std::size_t>(digits_end - digits.data())).append("]}");
    return PageEvent{std::move(name), std::move(message), std::move(text), units};
}

// The same with `text` (valid UTF-8, `units` UTF-16 code units long) as the payload's `key`.
inline PageEvent render_page_event_with_text(std::string name, const Json& payload, std::string_view key,
                                             std::string text, std::size_t units) {
    const std::string head = render_page_event_head_with_text(name, payload, key);
    return page_event_with_text(std::move(name), head, std::move(text), units);
}

class ShellServices {
public:
    virtual ~ShellServices() = default;

    // Any thread: runs `task` on the window thread, in posting order. Never blocks.
    virtual void post_to_window_thread(UniqueFunction<void()> task) = 0;

    // Window thread only: delivers a rendered event to the page's listeners, as data. True when
    // the page listens to it; false when it was dropped for want of a listener.
    virtual bool emit_rendered_event(PageEvent event) = 0;

    // Window thread only: renders and delivers (see emit_rendered_event).
    bool emit_event(std::string_view event, const Json& payload) {
        return emit_rendered_event(render_page_event(std::string(event), payload));
    }

    // Any thread: renders here, then delivers by way of the window thread.
    void emit_event_from_any_thread(std::string event, const Json& payload) {
        post_to_window_thread([this, rendered = render_page_event(std::move(event), payload)]() mutable {
            emit_rendered_event(std::move(rendered));
        });
    }

    // Where the terminal sessions tell the page about their output and end. It lives as long as
    // the shell, which outlives every session's reader.
    pty::SessionEvents& terminal_events() { return m_terminal_events; }

private:
    PageTerminalEvents m_terminal_events{*this};
};

}  // namespace trevalune

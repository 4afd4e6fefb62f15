#pragma once
// What the back end uses of the desktop shell. Only src/shell/ implements it over GTK/WebKit;
// tests use a fake. It also carries the terminal sessions' events to the page, as "pty-output",
// "pty-error" and "pty-exit".

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pty/pty_records.h"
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

// The same with `text` (valid UTF-8, `units` UTF-16 code units long) as the payload's `key`.
inline PageEvent render_page_event_with_text(std::string name, const Json& payload, std::string_view key,
                                             std::string text, std::size_t units) {
    PageEvent event = render_page_event(std::move(name), payload);
    event.message.pop_back();  // the closing brace, which now comes after "text"
    event.message += ",\"text\":[" + to_compact_json(Json(key)) + "," + std::to_string(units) + "]}";
    event.text = std::move(text);
    event.text_units = units;
    return event;
}

class ShellServices : public pty::SessionEvents {
public:
    virtual ~ShellServices() = default;

    // Any thread: runs `task` on the window thread, in posting order. Never blocks.
    virtual void post_to_window_thread(UniqueFunction<void()> task) = 0;

    // Window thread only: delivers a rendered event to the page's listeners, as data. True when
    // the page listens to it; false when it was dropped for want of a listener.
    virtual bool emit_rendered_event(PageEvent event) = 0;

    // Per-user application data directory; nullopt when it cannot be named (callers use ".").
    virtual std::optional<std::filesystem::path> app_data_dir() const = 0;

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

    // pty::SessionEvents: each event's payload is built on the calling thread, then delivered on
    // the window thread.
    // "pty-output" is {"id", "data"}: the session and the decoded text of one read, which rides
    // beside the message.
    void output(const std::string& id, std::string text, std::size_t units, UniqueFunction<void()> not_taken) final {
        post_to_window_thread([this, not_taken = std::move(not_taken),
                               event = render_page_event_with_text("pty-output", Json{{"id", id}}, "data",
                                                                   std::move(text), units)]() mutable {
            if (!emit_rendered_event(std::move(event)) && not_taken) not_taken();
        });
    }
    void error(const std::string&, std::string message) final {
        emit_event_from_any_thread("pty-error", Json(std::move(message)));
    }
    void exit(const std::string& id) final {
        emit_event_from_any_thread("pty-exit", to_json(PtyExitEvent{id, std::nullopt}));
    }
};

}  // namespace trevalune

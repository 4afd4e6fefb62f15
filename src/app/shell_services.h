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
// {"event": "<name>", "payload": <JSON>}.
struct PageEvent {
    std::string name;
    std::string message;
};

// Any thread: renders the event's text where it is emitted (the reader thread for terminal
// output), so the window thread only moves finished strings. Written in two parts rather than as
// one object, so the payload (up to a terminal read) is not copied first.
inline PageEvent render_page_event(std::string name, const Json& payload) {
    std::string message =
        "{\"event\":" + to_compact_json(Json(name)) + ",\"payload\":" + to_compact_json(payload) + "}";
    return PageEvent{std::move(name), std::move(message)};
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
    void output(const std::string& id, std::string text, UniqueFunction<void()> not_taken) final {
        post_to_window_thread(
            [this, not_taken = std::move(not_taken),
             event = render_page_event("pty-output", to_json(PtyOutputEvent{id, std::move(text)}))]() mutable {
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

#include "app/page_terminal_events.h"

#include <optional>
#include <utility>

#include "app/shell_services.h"
#include "pty/pty_records.h"

namespace trevalune {

void PageTerminalEvents::output(const std::string& id, std::string text, std::size_t units,
                                UniqueFunction<void()> not_taken) {
    // A session's output comes from its one reader thread, so each thread renders the fixed part of
    // its messages (all but the length) once, not once an event; a thread given another id renders
    // that one's.
    thread_local std::string head_id;
    thread_local std::string head;
    if (head.empty() || head_id != id) {
        head = render_page_event_head_with_text("pty-output", Json{{"id", id}}, "data");
        head_id = id;
    }
    m_shell.post_to_window_thread([&shell = m_shell, not_taken = std::move(not_taken),
                                   event = page_event_with_text("pty-output", head, std::move(text), units)]() mutable {
        if (!shell.emit_rendered_event(std::move(event)) && not_taken) not_taken();
    });
}

void PageTerminalEvents::error(const std::string&, std::string message) {
    m_shell.emit_event_from_any_thread("pty-error", Json(std::move(message)));
}

void PageTerminalEvents::exit(const std::string& id) {
    m_shell.emit_event_from_any_thread("pty-exit", to_json(PtyExitEvent{id, std::nullopt}));
}

}  // namespace trevalune

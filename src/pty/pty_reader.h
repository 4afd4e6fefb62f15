#pragma once
// The reader thread of one session: turns the terminal's output into "pty-output" events (never
// splitting a UTF-8 character between two), reports a real read failure as "pty-error", and ends
// with exactly one "pty-exit". It also sends the session's queued input when the terminal has
// room, stops reading while the page has too much of the output still to finish with (see
// OutputCredit), and closes the terminal and reaps the shell once the output has ended.

#include <cstddef>
#include <memory>
#include <string>

#include "pty/session_channel.h"
#include "pty/session_events.h"
#include "pty/shell_process.h"

namespace trevalune::pty {

// One event carries at most this many bytes plus a held character. A read of the terminal gives
// at most its line discipline's 4 KiB, so the reader reads on while more is there: a flood goes
// out in events that nearly fill a batch to the page (kEventBatchBytes, 32 KiB, with room for the
// escapes of its JSON text), while a key's echo still goes out alone at once.
inline constexpr std::size_t kReadBufferBytes = 28 * 1024;

struct ReaderParts {
    std::string id;
    std::shared_ptr<SessionChannel> channel;  // holds the terminal, released when the output ends
    std::shared_ptr<ShellProcess> shell;      // reaped after the output ends; may be null
};

// Runs the loop on the calling thread until the output ends or the session hangs up. Events go to
// `events`, which never waits for the window thread.
void run_pty_reader(ReaderParts parts, SessionEvents& events);

// Starts run_pty_reader on a detached thread of its own; panics with "failed to spawn thread"
// when no thread can be started.
void start_pty_reader_thread(ReaderParts parts, SessionEvents& events);

}  // namespace trevalune::pty

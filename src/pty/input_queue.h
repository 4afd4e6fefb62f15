#pragma once
// The input of one session on its way into the terminal. A write never blocks its caller (the
// window thread): what the terminal takes at once goes at once, the rest waits here, in order,
// and the session's reader thread sends it as the terminal makes room. Nothing is dropped while
// the terminal lives. What waits is bounded: a write that comes while earlier input still waits
// and would take the waiting bytes past the bound is refused whole, before any of it is written,
// and the queue goes on as before. A write to a queue with nothing waiting is taken whatever its
// size (a single large paste), so the queue holds at most the bound or one write, whichever is
// larger: the page's message already held that write, so it costs at most one more copy of it.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "support/result.h"

namespace trevalune::pty {

class InputQueue {
public:
    // Beyond one write: what a shell that reads nothing can make the program hold for it. Far more
    // than typing or a paste still draining ever leaves waiting; a page writing on regardless is
    // stopped here.
    static constexpr std::size_t kMaxPendingBytes = 16 * 1024 * 1024;

    enum class Outcome { sent, queued };

    // Writes `data` to the non-blocking `fd`, after whatever is still waiting. `queued` means
    // that bytes are waiting and the drainer must watch `fd` for room. Errors are the system's
    // text of the failed write, or of the failure that closed the queue.
    Result<Outcome> write(int fd, std::string_view data);

    // Drainer only: sends waiting bytes until `fd` is full. A failure closes the queue.
    void drain(int fd);

    bool has_pending() const;

    // Takes no more input: later writes fail with the text of `error_number`.
    void close(int error_number);

    std::size_t pending_bytes() const;

private:
    // Writes from the front of m_pending; returns 0 or the errno of a failure other than "full".
    int send_pending(int fd);

    mutable std::mutex m_mutex;
    std::string m_pending;
    std::size_t m_sent = 0;  // bytes of m_pending already written
    int m_closed_with = 0;
};

}  // namespace trevalune::pty

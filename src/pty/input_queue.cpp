/*
 * Holds one session's input as a string plus an offset of what is already sent, and moves it to
 * the terminal in order. write sends directly only when nothing waits; otherwise it appends and
 * leaves the sending to drain. Between calls m_pending is either empty or has unsent bytes past
 * m_sent, so has_pending need only test for emptiness.
 */
#include "pty/input_queue.h"

#include <cerrno>

#include "platform/nonblocking_io.h"
#include "support/os_error.h"

namespace trevalune::pty {
namespace {

// Keeps the buffer from growing without bound while a long paste drains.
constexpr std::size_t kCompactAbove = 64 * 1024;

}  // namespace

// The caller must hold m_mutex. On failure the buffer is left as it stands, and both callers then
// clear it.
int InputQueue::send_pending(int fd) {
    while (m_sent < m_pending.size()) {
        const platform::Transfer written = platform::write_once(fd, std::string_view(m_pending).substr(m_sent));
        if (written.bytes > 0) {
            m_sent += written.bytes;
        } else if (written.would_block()) {
            break;
        } else {
            // A write that took nothing yet names no error becomes EIO, because 0 would tell the
            // caller that all went well.
            return written.error != 0 ? written.error : EIO;
        }
    }
    if (m_sent == m_pending.size()) {
        m_pending.clear();
        // Erasing only past the halfway point means fewer bytes are moved than dropped: of 200
        // KiB, 90 KiB sent changes nothing, while 101 KiB sent moves the last 99 KiB to the front.
        m_sent = 0;
    } else if (m_sent > kCompactAbove && m_sent > m_pending.size() / 2) {
        m_pending.erase(0, m_sent);
        m_sent = 0;
    }
    return 0;
}

Result<InputQueue::Outcome> InputQueue::write(int fd, std::string_view data) {
    std::lock_guard lock(m_mutex);
    if (m_closed_with != 0) return Error::of(os_error_text(m_closed_with));
    const std::size_t waiting = m_pending.size() - m_sent;
    if (waiting > 0 && waiting + data.size() > kMaxPendingBytes)
        return Error::of("the input would not fit in the " + std::to_string(kMaxPendingBytes / (1024 * 1024)) +
                         " MiB the terminal may hold for the shell (" + std::to_string(data.size()) + " bytes given, " +
                         std::to_string(waiting) + " still waiting); nothing of it was written");
    const bool was_idle = m_pending.empty();
    m_pending.append(data);
    if (!was_idle) return Outcome::queued;  // the drainer already waits for room; keep the order
    if (const int failed = send_pending(fd); failed != 0) {
        // The caller hears of this failure directly, so the queue stays open; drain has no one to
        // tell and keeps the error for the next write.
        m_pending.clear();
        m_sent = 0;
        return Error::of(os_error_text(failed));
    }
    return m_pending.empty() ? Outcome::sent : Outcome::queued;
}

void InputQueue::drain(int fd) {
    std::lock_guard lock(m_mutex);
    if (m_closed_with != 0) return;
    if (const int failed = send_pending(fd); failed != 0) {
        m_closed_with = failed;
        m_pending.clear();
        m_sent = 0;
    }
}

bool InputQueue::has_pending() const {
    std::lock_guard lock(m_mutex);
    return !m_pending.empty();
}

std::size_t InputQueue::pending_bytes() const {
    std::lock_guard lock(m_mutex);
    return m_pending.size() - m_sent;
}

void InputQueue::close(int error_number) {
    std::lock_guard lock(m_mutex);
    // The first cause is kept. Zero stands for open, so closing needs a non-zero error_number.
    if (m_closed_with == 0) m_closed_with = error_number;
    m_pending.clear();
    m_sent = 0;
}

}  // namespace trevalune::pty

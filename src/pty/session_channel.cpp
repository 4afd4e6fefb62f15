/*
 * Lets other threads feed, resize and stop a terminal that one reader thread serves. Their calls
 * take the mutex before touching a descriptor and raise the wake signal when the reader has
 * something to do. Release closes the queue, the terminal and the signal under that same mutex, so
 * later calls find them closed.
 */
#include "pty/session_channel.h"

namespace trevalune::pty {

Result<std::shared_ptr<SessionChannel>> SessionChannel::create(platform::UniqueFd terminal) {
    TRY_ASSIGN(platform::WakeSignal wake, platform::WakeSignal::open());
    return std::shared_ptr<SessionChannel>(new SessionChannel(std::move(terminal), std::move(wake)));
}

Result<void> SessionChannel::write(std::string_view data) {
    std::lock_guard lock(m_mutex);
    // After release the queue is closed and refuses the write before it would use the descriptor.
    TRY_ASSIGN(const auto outcome, m_input.write(m_terminal.get(), data));
    if (outcome == InputQueue::Outcome::queued) notify_locked();
    return {};
}

Result<void> SessionChannel::resize(TerminalSize size) {
    std::lock_guard lock(m_mutex);
    if (!m_terminal.valid()) return {};
    return resize_terminal(m_terminal.get(), size);
}

void SessionChannel::acknowledge(std::size_t units) {
    if (!m_credit.give_back(units)) return;
    std::lock_guard lock(m_mutex);
    notify_locked();
}

void SessionChannel::hang_up() {
    // Set before the signal is raised, so a reader woken by it already sees the flag.
    m_hung_up.store(true, std::memory_order_release);
    std::lock_guard lock(m_mutex);
    notify_locked();
}

void SessionChannel::notify_locked() {
    // The caller holds m_mutex, which keeps release() from destroying the signal between test and
    // use.
    if (m_wake) m_wake->raise();
}

void SessionChannel::consume_wake() { m_wake->clear(); }

void SessionChannel::release(int error_number) {
    std::lock_guard lock(m_mutex);
    m_input.close(error_number);
    m_terminal.reset();
    m_wake.reset();
}

}  // namespace trevalune::pty

#include "pty/session_channel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "support/os_error.h"

namespace trevalune::pty {

Result<std::shared_ptr<SessionChannel>> SessionChannel::create(platform::UniqueFd terminal) {
    platform::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) return last_os_error();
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
    m_hung_up.store(true, std::memory_order_release);
    std::lock_guard lock(m_mutex);
    notify_locked();
}

void SessionChannel::notify_locked() {
    if (!m_wake.valid()) return;
    const std::uint64_t one = 1;
    // Cannot fail short of a counter overflow, which would still leave it readable.
    [[maybe_unused]] const ssize_t written = ::write(m_wake.get(), &one, sizeof one);
}

void SessionChannel::consume_wake() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(m_wake.get(), &count, sizeof count);
}

void SessionChannel::release(int error_number) {
    std::lock_guard lock(m_mutex);
    m_input.close(error_number);
    m_terminal.reset();
    m_wake.reset();
}

}  // namespace trevalune::pty

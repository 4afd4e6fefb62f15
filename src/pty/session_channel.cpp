#include "pty/session_channel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "support/os_error.h"

namespace trevalune::pty {

Result<std::shared_ptr<SessionChannel>> SessionChannel::create() {
    platform::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) return last_os_error();
    return std::shared_ptr<SessionChannel>(new SessionChannel(std::move(wake)));
}

void SessionChannel::notify() {
    const std::uint64_t one = 1;
    // Cannot fail short of a counter overflow, which would still leave it readable.
    [[maybe_unused]] const ssize_t written = ::write(m_wake.get(), &one, sizeof one);
}

void SessionChannel::consume_wake() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(m_wake.get(), &count, sizeof count);
}

void SessionChannel::hang_up() {
    m_hung_up.store(true, std::memory_order_release);
    notify();
}

}  // namespace trevalune::pty

/*
 * Wraps poll, epoll and eventfd so that waits report readiness as values and errors as results. A
 * WakeSignal's descriptor is watched by an EventPoll like any other, so a raise makes wait return
 * it as readable. Watching is level-triggered: until clear is called, each later wait returns at
 * once for that same descriptor.
 */
#include "platform/event_poll.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "support/os_error.h"

namespace trevalune::platform {

Result<std::size_t> poll_descriptors(std::span<pollfd> polled, int timeout_ms) {
    const int ready = ::poll(polled.data(), static_cast<nfds_t>(polled.size()), timeout_ms);
    if (ready >= 0) return static_cast<std::size_t>(ready);
    if (errno != EINTR) return last_os_error();
    // The interrupted call may have left old revents in place; clearing them keeps the entries in
    // step with the count of 0.
    for (pollfd& entry : polled) entry.revents = 0;
    return std::size_t{0};
}

Result<EventPoll> EventPoll::open() {
    UniqueFd fd(::epoll_create1(EPOLL_CLOEXEC));
    if (!fd.valid()) return last_os_error();
    return EventPoll(std::move(fd));
}

Result<void> EventPoll::watch(int fd, Interest interest) {
    epoll_event event{};
    event.events = (interest.readable ? EPOLLIN : 0u) | (interest.writable ? EPOLLOUT : 0u);
    event.data.fd = fd;
    // Modified when already watched: a number closed and opened again may still be known here.
    if (::epoll_ctl(m_fd.get(), EPOLL_CTL_MOD, fd, &event) == 0) return {};
    // ENOENT means the descriptor is not in the set yet, the one case where adding it is right.
    if (errno != ENOENT) return last_os_error();
    if (::epoll_ctl(m_fd.get(), EPOLL_CTL_ADD, fd, &event) != 0) return last_os_error();
    return {};
}

Result<void> EventPoll::forget(int fd) {
    if (::epoll_ctl(m_fd.get(), EPOLL_CTL_DEL, fd, nullptr) == 0 || errno == ENOENT || errno == EBADF) return {};
    return last_os_error();
}

Result<std::vector<EventPoll::Ready>> EventPoll::wait(std::optional<std::chrono::milliseconds> timeout) {
    // One call reports at most 64 descriptors; others that are ready stay so and come with a later
    // wait.
    std::array<epoll_event, 64> events{};
    // A negative timeout becomes 0, since epoll_wait would take -1 as endless. The upper bound,
    // 2^30 ms or about 12 days, keeps the value within an int, so a longer wait ends early with an
    // empty result.
    const int timeout_ms = timeout ? static_cast<int>(std::max<std::chrono::milliseconds::rep>(
                                         0, std::min<std::chrono::milliseconds::rep>(timeout->count(), 1 << 30)))
                                   : -1;
    const int count = ::epoll_wait(m_fd.get(), events.data(), static_cast<int>(events.size()), timeout_ms);
    if (count < 0) {
        if (errno == EINTR) return std::vector<Ready>{};
        return last_os_error();
    }
    std::vector<Ready> ready;
    ready.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::uint32_t flags = events[static_cast<std::size_t>(i)].events;
        // The kernel reports errors and hang-ups even when neither reading nor writing was asked
        // for.
        ready.push_back(Ready{events[static_cast<std::size_t>(i)].data.fd, (flags & EPOLLIN) != 0,
                              (flags & EPOLLOUT) != 0, (flags & (EPOLLERR | EPOLLHUP)) != 0});
    }
    return ready;
}

Result<WakeSignal> WakeSignal::open() {
    // Non-blocking mode is what lets raise and clear return at once whatever the counter holds.
    UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd.valid()) return last_os_error();
    return WakeSignal(std::move(fd));
}

void WakeSignal::raise() {
    const std::uint64_t one = 1;
    // Only a counter at its very top refuses; it is then readable already, which is all a raise means.
    [[maybe_unused]] const ssize_t written = ::write(m_fd.get(), &one, sizeof one);
}

void WakeSignal::clear() {
    std::uint64_t count = 0;
    // One read returns the whole count and resets it to zero, so three raises need one clear. With
    // nothing raised the read fails and changes nothing.
    [[maybe_unused]] const ssize_t got = ::read(m_fd.get(), &count, sizeof count);
}

}  // namespace trevalune::platform

#pragma once
// Readiness of many descriptors at once (epoll), and a wake-up one thread gives another's wait
// (an eventfd). A wait costs what is ready, not what is watched, so a thousand idle sockets cost
// nothing until one of them moves.
//
// One thread waits; watch() and forget() may come from that thread only. WakeSignal::raise() from
// any thread.

#include <poll.h>
#include <sys/epoll.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/unique_fd.h"
#include "support/result.h"

namespace trevalune::platform {

// poll(2) over a few descriptors: waits until one of `polled` is ready or `timeout_ms` (-1: without
// end) has passed, and gives how many are ready (their revents set). An interrupted wait gives 0.
Result<std::size_t> poll_descriptors(std::span<pollfd> polled, int timeout_ms);

class EventPoll {
public:
    static Result<EventPoll> open();

    struct Interest {
        bool readable = false;
        bool writable = false;
    };
    struct Ready {
        int fd = -1;
        bool readable = false;
        bool writable = false;
        bool failed = false;  // an error or a hang-up on the descriptor
    };

    // Watches `fd` for `interest`, in place of what it was watched for before.
    Result<void> watch(int fd, Interest interest);
    // Stops watching `fd`; a descriptor already closed, or never watched, is no error.
    Result<void> forget(int fd);

    // Waits until a watched descriptor is ready or `timeout` (none: without end) has passed, and
    // gives what is ready; empty when the time ran out. An interrupted wait gives nothing.
    Result<std::vector<Ready>> wait(std::optional<std::chrono::milliseconds> timeout);

private:
    explicit EventPoll(UniqueFd fd) : m_fd(std::move(fd)) {}
    UniqueFd m_fd;
};

// A counter another thread raises to end a wait on an EventPoll that watches it.
class WakeSignal {
public:
    static Result<WakeSignal> open();

    int fd() const { return m_fd.get(); }
    // Any thread; never blocks.
    void raise();
    // Takes back every raise so far, so the descriptor is no longer readable.
    void clear();

private:
    explicit WakeSignal(UniqueFd fd) : m_fd(std::move(fd)) {}
    UniqueFd m_fd;
};

}  // namespace trevalune::platform

/*
 * Turns raw read, write and poll results into values a loop can branch on without looking at errno
 * itself. `read_once` and `write_once` repeat their call until the error is something other than
 * EINTR, so a caller sees progress, the end of a file or a real error. `wait_until_ready` copies
 * the wishes in each `Watched` into a pollfd array, waits, and writes the findings back into the
 * same entries.
 */
#include "platform/nonblocking_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/event_poll.h"
#include "support/os_error.h"

namespace trevalune::platform {
namespace {

// Must directly follow the system call, since any call in between could overwrite errno.
Transfer transfer_of(ssize_t moved) {
    if (moved >= 0) return Transfer{static_cast<std::size_t>(moved), 0};
    return Transfer{0, errno};
}

}  // namespace

Result<void> set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    // The old flags are kept in the new set, because F_SETFL replaces them all and would otherwise
    // clear O_APPEND, for instance.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return last_os_error();
    return {};
}

bool Transfer::would_block() const { return error == EAGAIN || error == EWOULDBLOCK; }

Transfer read_once(int fd, char* into, std::size_t size) {
    for (;;) {
        const Transfer got = transfer_of(::read(fd, into, size));
        if (got.error != EINTR) return got;
    }
}

Transfer write_once(int fd, std::string_view bytes) {
    for (;;) {
        const Transfer written = transfer_of(::write(fd, bytes.data(), bytes.size()));
        if (written.error != EINTR) return written;
    }
}

int wait_until_ready(std::span<Watched> watched) {
    // A loop waits on two or three descriptors: kept on the stack.
    constexpr std::size_t kOnStack = 4;
    pollfd on_stack[kOnStack];
    std::vector<pollfd> on_heap;
    pollfd* polled = on_stack;
    if (watched.size() > kOnStack) {
        on_heap.resize(watched.size());
        polled = on_heap.data();
    }
    for (std::size_t i = 0; i < watched.size(); ++i) {
        Watched& entry = watched[i];
        const short events = static_cast<short>((entry.readable ? POLLIN : 0) | (entry.writable ? POLLOUT : 0));
        // A descriptor asked for nothing is left out: poll would still report its hang-up.
        polled[i] = pollfd{events != 0 ? entry.fd : -1, events, 0};
        // The wishes are already in `events`, so the fields can now hold answers. They stay false
        // if the wait fails, and a caller has to set its wishes again before each wait.
        entry.readable = entry.writable = entry.failed = entry.invalid = false;
    }
    if (const auto waited = poll_descriptors(std::span(polled, watched.size()), -1); !waited)
        return waited.error().error_number;
    for (std::size_t i = 0; i < watched.size(); ++i) {
        const short ready = polled[i].revents;
        watched[i].readable = (ready & POLLIN) != 0;
        watched[i].writable = (ready & POLLOUT) != 0;
        // Can be set along with `readable`: a pipe whose writer has closed may still hold bytes to
        // read.
        watched[i].failed = (ready & (POLLERR | POLLHUP)) != 0;
        watched[i].invalid = (ready & POLLNVAL) != 0;
    }
    return 0;
}

}  // namespace trevalune::platform

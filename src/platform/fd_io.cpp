/*
 * Moves bytes through descriptors, with loops that carry on after short transfers. A failure part
 * way leaves the bytes already moved where they are and gives only the error, not their count. The
 * copy starts in the kernel and changes to a buffer of our own only while nothing has been copied.
 * The deadline write has its own loop of non-blocking writes and polls, run with SIGPIPE blocked.
 */
#include "platform/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>

#include "platform/nonblocking_io.h"
#include "support/os_error.h"

namespace trevalune::platform {

Result<std::size_t> read_some(int fd, std::span<char> buffer) {
    const Transfer got = read_once(fd, buffer.data(), buffer.size());
    if (got.error != 0) return os_error(got.error);
    return got.bytes;
}

Result<std::size_t> write_some(int fd, std::string_view bytes) {
    const Transfer written = write_once(fd, bytes);
    if (written.error != 0) return os_error(written.error);
    return written.bytes;
}

Result<void> seek_to(int fd, off_t offset) {
    if (::lseek(fd, offset, SEEK_SET) < 0) return last_os_error();
    return {};
}

Result<void> sync_file(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return last_os_error();
    }
    return {};
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        TRY_ASSIGN(const std::size_t written, write_some(fd, bytes));
        bytes.remove_prefix(written);
    }
    return {};
}

namespace {

Result<std::uint64_t> copy_through_buffer(int from, int to, std::uint64_t size) {
    std::array<char, 65536> buffer{};
    std::uint64_t copied = 0;
    while (size > 0) {
        // Never asks for more than is still wanted, since bytes read beyond that would be lost to
        // the next reader of `from`: for 70,000 bytes it asks for 65,536 and, after a full read,
        // for 4,464.
        TRY_ASSIGN(const std::size_t got,
                   read_some(from, std::span(buffer.data(),
                                             static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size())))));
        if (got == 0) break;
        TRY(write_all(to, std::string_view(buffer.data(), got)));
        size -= got;
        copied += got;
    }
    return copied;
}

}  // namespace

Result<std::uint64_t> copy_bytes(int from, int to, std::uint64_t size) {
    std::uint64_t copied = 0;
    while (size > 0) {
        // The null offsets make the kernel use and advance the descriptors' own positions, so the
        // next round, or the buffered copy, goes on from there. One call moves at most 1 GiB.
        const ssize_t got = ::copy_file_range(from, nullptr, to, nullptr,
                                              static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30)), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Another file system, a kernel or file kind without it: the bytes go through us.
            const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL;
            // The buffered copy returns only its own count, so it may take over only while
            // `copied` is 0; later the same errors are reported.
            if (unsupported && copied == 0) return copy_through_buffer(from, to, size);
            return last_os_error();
        }
        if (got == 0) break;
        copied += static_cast<std::uint64_t>(got);
        size -= static_cast<std::uint64_t>(got);
    }
    return copied;
}

namespace {

// Holds SIGPIPE back on this thread for its lifetime; one raised meanwhile by our writes is taken
// back, so neither this thread nor the process sees it. One that was already pending stays.
class SigpipeHeld {
public:
    SigpipeHeld() {
        sigset_t pipe_only;
        ::sigemptyset(&pipe_only);
        ::sigaddset(&pipe_only, SIGPIPE);
        sigset_t pending;
        ::sigemptyset(&pending);
        ::sigpending(&pending);
        // Standard signals do not queue: a SIGPIPE from our writes merges with one already
        // pending, and taking it back would lose the earlier one. So this is noted before any
        // write.
        m_was_pending = ::sigismember(&pending, SIGPIPE) == 1;
        ::pthread_sigmask(SIG_BLOCK, &pipe_only, &m_previous);
    }
    ~SigpipeHeld() {
        if (!m_was_pending) {
            sigset_t pipe_only;
            ::sigemptyset(&pipe_only);
            ::sigaddset(&pipe_only, SIGPIPE);
            const timespec no_wait{0, 0};
            // With a zero timeout this takes a pending signal or fails at once. It has to come
            // before the mask is restored, because unblocking a pending SIGPIPE would deliver it.
            while (::sigtimedwait(&pipe_only, nullptr, &no_wait) == SIGPIPE) {}
        }
        ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    // A copy would take signals back and restore the mask a second time.
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    // The thread's whole earlier mask, so a SIGPIPE the caller had blocked stays blocked
    // afterwards.
    sigset_t m_previous{};
    bool m_was_pending = false;
};

}  // namespace

// Each round writes before it looks at the clock, so whatever the pipe can take at once goes out
// even when `deadline` has already passed. False may therefore follow a partial write.
Result<bool> write_all_before(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
    // O_NONBLOCK belongs to the open file description: duplicates of `fd` see it too, and it stays
    // set after the return.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return last_os_error();
    // Lives until after the return value is built, so its system calls cannot disturb the errno
    // being reported.
    const SigpipeHeld held;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written == 0) return Error::of("failed to write whole buffer");
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return last_os_error();
        // Rounded up: with 0.4 ms left it waits 1 ms, where rounding down would give 0 and report
        // the deadline too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd polled{fd, POLLOUT, 0};
        // The cap keeps the value within int; a longer wait simply goes round the loop again and
        // works out the time left anew.
        const int timeout_ms = static_cast<int>(std::min<long long>(left.count(), 1'000'000));
        if (::poll(&polled, 1, timeout_ms) < 0 && errno != EINTR) return last_os_error();
    }
    return true;
}

Result<std::string> read_all(int fd) {
    std::string content;
    struct stat info {};
    // The size is only a hint that saves reallocations: pipes report 0 and a file may grow
    // meanwhile, so the loop relies on the end of the file alone.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
    std::array<char, 65536> buffer{};
    for (;;) {
        TRY_ASSIGN(const std::size_t got, read_some(fd, buffer));
        if (got == 0) break;
        content.append(buffer.data(), got);
    }
    return content;
}

}  // namespace trevalune::platform

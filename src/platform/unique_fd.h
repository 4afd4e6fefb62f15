#pragma once
// Move-only owner of one file descriptor: the descriptor is closed when its owner goes, or by
// close() where the caller wants to hear what closing reports.

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/os_error.h"
#include "support/result.h"

namespace trevalune::platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

    int release() { return std::exchange(m_fd, -1); }

    // Closes the held descriptor (if any) before taking `fd`.
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

    // Closes now and reports the error a close can carry (a delayed write error). An interrupted
    // close has still released the descriptor on Linux, so it counts as closed.
    Result<void> close() {
        const int fd = release();
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return last_os_error();
        return {};
    }

private:
    int m_fd = -1;
};

}  // namespace trevalune::platform

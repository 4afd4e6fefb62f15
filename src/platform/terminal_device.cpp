/*
 * Opens a terminal pair and, in a child process, turns its slave end into the terminal the child
 * runs on. open_terminal_pair sets the size before it returns, so a program started on the slave
 * finds it in place. TerminalStreams::set_up_in_child stops at the first failing step and returns
 * its error number, 0 meaning success.
 */
#include "platform/terminal_device.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "support/os_error.h"

namespace trevalune::platform {

Result<TerminalPair> open_terminal_pair(std::uint16_t rows, std::uint16_t cols) {
    // posix_openpt rather than openpty: it takes O_CLOEXEC.
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid()) return last_os_error();
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return last_os_error();
    std::array<char, 128> name{};
    if (const int failed = ::ptsname_r(master.get(), name.data(), name.size()); failed != 0)
        return Error::of(os_error_text(failed));
    UniqueFd slave(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid()) return last_os_error();

    termios attributes{};
    // UTF-8 erasing is optional: if the attributes cannot be read, the pair is still returned.
    if (::tcgetattr(slave.get(), &attributes) == 0) {
        attributes.c_iflag |= IUTF8;
        ::tcsetattr(slave.get(), TCSANOW, &attributes);
    }
    TRY(set_terminal_size(master.get(), rows, cols));
    return TerminalPair{std::move(master), std::move(slave)};
}

Result<void> set_terminal_size(int master, std::uint16_t rows, std::uint16_t cols) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    if (::ioctl(master, TIOCSWINSZ, &size) != 0) return last_os_error();
    return {};
}

int TerminalStreams::set_up_in_child() const noexcept {
    // Comes first because only a session leader can acquire a controlling terminal through
    // TIOCSCTTY.
    if (::setsid() < 0) return errno;
    int slave = m_slave;
    if (const int failure = lift_above_standard_streams(slave)) return failure;
    if (::ioctl(slave, TIOCSCTTY, 0) < 0) return errno;
    // The copies dup2 makes are not close-on-exec, so streams 0 to 2 stay open across exec.
    for (int stream = 0; stream < 3; ++stream)
        if (::dup2(slave, stream) < 0) return errno;
    return 0;
}

}  // namespace trevalune::platform

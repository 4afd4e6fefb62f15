#include "pty/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <array>

#include "support/os_error.h"

namespace trevalune::pty {
namespace {

winsize to_winsize(TerminalSize size) {
    winsize ws{};
    ws.ws_row = size.rows;
    ws.ws_col = size.cols;
    return ws;
}

}  // namespace

Result<PseudoTerminal> PseudoTerminal::open(TerminalSize size) {
    // posix_openpt rather than openpty: it takes O_CLOEXEC, so no fork on another thread ever
    // sees the master without it.
    platform::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid()) return last_os_error();
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return last_os_error();
    std::array<char, 128> name{};
    if (const int failed = ::ptsname_r(master.get(), name.data(), name.size()); failed != 0)
        return Error::of(os_error_text(failed));
    platform::UniqueFd slave(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid()) return last_os_error();

    // Multi-byte characters are erased whole by the line editor, as in every UTF-8 terminal.
    termios attributes{};
    if (::tcgetattr(slave.get(), &attributes) == 0) {
        attributes.c_iflag |= IUTF8;
        ::tcsetattr(slave.get(), TCSANOW, &attributes);
    }
    const winsize ws = to_winsize(size);
    if (::ioctl(master.get(), TIOCSWINSZ, &ws) != 0) return last_os_error();
    return PseudoTerminal(std::move(master), std::move(slave));
}

Result<void> resize_terminal(int master, TerminalSize size) {
    const winsize ws = to_winsize(size);
    if (::ioctl(master, TIOCSWINSZ, &ws) != 0) return last_os_error();
    return {};
}

Result<void> PseudoTerminal::set_nonblocking() const {
    const int flags = ::fcntl(m_master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(m_master.get(), F_SETFL, flags | O_NONBLOCK) != 0) return last_os_error();
    return {};
}

}  // namespace trevalune::pty

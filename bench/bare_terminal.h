#pragma once
// The benchmarks' bare terminal: a Unix 98 pseudo-terminal with `/bin/sh -c <script>` on it and
// nothing of the program's session layer in between, the anchor a session is measured beside.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>

namespace trevalune::bench {

struct BareTerminal {
    int master = -1;
    pid_t child = -1;
};

inline BareTerminal bare_spawn(const char* script, std::uint16_t rows, std::uint16_t cols) {
    BareTerminal terminal;
    terminal.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(terminal.master);
    unlockpt(terminal.master);
    winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    ioctl(terminal.master, TIOCSWINSZ, &size);
    const int slave = open(ptsname(terminal.master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    terminal.child = fork();
    if (terminal.child == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        setenv("TERM", "xterm-256color", 1);
        execl("/bin/sh", "sh", "-c", script, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    return terminal;
}

}  // namespace trevalune::bench

#pragma once
// A POSIX pseudo-terminal pair. Both ends are close-on-exec from the moment they exist, so no
// other child of this process (another session's shell included) can inherit them.

#include <cstdint>

#include "platform/unique_fd.h"
#include "support/result.h"

namespace trevalune::pty {

struct TerminalSize {
    std::uint16_t rows = 0;
    std::uint16_t cols = 0;
};

// Sets the size (pixel size 0) of the terminal whose master end is `master`.
Result<void> resize_terminal(int master, TerminalSize size);

class PseudoTerminal {
public:
    // Opens a master/slave pair of `size` (pixel size 0). The errors are the system's text.
    static Result<PseudoTerminal> open(TerminalSize size);

    int master() const { return m_master.get(); }
    int slave() const { return m_slave.get(); }

    // The shell holds its own copies of the slave; keeping ours would hide the end of its output.
    void close_slave() { m_slave.reset(); }

    // Hands the master end over (to the session's channel); the pair keeps nothing open.
    platform::UniqueFd take_master() { return std::move(m_master); }

    // Makes writes and reads of every descriptor of the master non-blocking.
    Result<void> set_nonblocking() const;

private:
    PseudoTerminal(platform::UniqueFd master, platform::UniqueFd slave)
        : m_master(std::move(master)), m_slave(std::move(slave)) {}

    platform::UniqueFd m_master;
    platform::UniqueFd m_slave;
};

}  // namespace trevalune::pty

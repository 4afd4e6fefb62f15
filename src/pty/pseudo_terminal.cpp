/*
 * Passes terminal work to the platform layer, with the pair owning both descriptors until they are
 * closed or handed over.
 */
#include "pty/pseudo_terminal.h"

#include "platform/nonblocking_io.h"
#include "platform/terminal_device.h"

namespace trevalune::pty {

Result<PseudoTerminal> PseudoTerminal::open(TerminalSize size) {
    TRY_ASSIGN(platform::TerminalPair pair, platform::open_terminal_pair(size.rows, size.cols));
    return PseudoTerminal(std::move(pair.master), std::move(pair.slave));
}

Result<void> resize_terminal(int master, TerminalSize size) {
    return platform::set_terminal_size(master, size.rows, size.cols);
}

// Must run before take_master, which leaves m_master without a descriptor to act on.
Result<void> PseudoTerminal::set_nonblocking() const { return platform::set_nonblocking(m_master.get()); }

}  // namespace trevalune::pty

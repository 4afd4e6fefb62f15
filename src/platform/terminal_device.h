#pragma once
// Pseudo-terminals: a master/slave pair, its size, and the plan that makes the slave a child's
// controlling terminal and standard streams.

#include <cstdint>

#include "platform/child_process.h"
#include "platform/unique_fd.h"
#include "support/result.h"

namespace trevalune::platform {

struct TerminalPair {
    UniqueFd master;
    UniqueFd slave;
};

// Opens a pair of `rows` x `cols` (pixel size 0). Both ends are close-on-exec from the moment they
// exist, so no child started meanwhile on another thread inherits them, and the slave's line editor
// erases a multi-byte character whole, as in every UTF-8 terminal. The errors are the system's text.
Result<TerminalPair> open_terminal_pair(std::uint16_t rows, std::uint16_t cols);

// Sets the size (pixel size 0) of the terminal whose master end is `master`.
Result<void> set_terminal_size(int master, std::uint16_t rows, std::uint16_t cols);

// A session of its own for the child, the slave as its controlling terminal and its three
// standard streams.
class TerminalStreams final : public ChildStreams {
public:
    explicit TerminalStreams(int slave) : m_slave(slave) {}
    int set_up_in_child() const noexcept override;

private:
    int m_slave;
};

}  // namespace trevalune::platform

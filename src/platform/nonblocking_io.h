#pragma once
// Single reads and writes on a non-blocking descriptor, and a wait for a few of them, for loops
// that tell "nothing now" from the end and from a failure themselves. An interrupted call is
// made again here; each outcome carries the errno its caller tells apart, 0 when there is none.

#include <cstddef>
#include <span>
#include <string_view>

#include "support/result.h"

namespace trevalune::platform {

// Makes reads and writes of every descriptor of the open file behind `fd` non-blocking.
Result<void> set_nonblocking(int fd);

struct Transfer {
    std::size_t bytes = 0;  // moved by the call; 0 with error 0 is a read's end of file
    int error = 0;          // the call's errno, 0 when it moved bytes (or reached the end)

    bool would_block() const;
};

// One read(2) of at most `size` bytes into `into`, the loops' own form: no error text is made for
// "nothing now". fd_io's `read_some` and `write_some` give the same calls as a Result.
Transfer read_once(int fd, char* into, std::size_t size);
// One write of a prefix of `bytes`.
Transfer write_once(int fd, std::string_view bytes);

// One descriptor of a wait (fd -1: a free place, never ready) and, after it, what it is ready for.
struct Watched {
    int fd = -1;
    bool readable = false;  // asked for, and after the wait: found
    bool writable = false;
    bool failed = false;   // after the wait: an error or a hang-up on the descriptor
    bool invalid = false;  // after the wait: `fd` is no open descriptor
};

// Waits without end until one of `watched` is ready, and marks each with what it is ready for.
// Returns 0, or the errno of a failed wait; an interrupted wait returns 0 with nothing marked.
int wait_until_ready(std::span<Watched> watched);

}  // namespace trevalune::platform

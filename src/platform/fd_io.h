#pragma once
// Whole reads and writes on an open descriptor, carried on across interruptions and short
// transfers.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace trevalune::platform {

// Writes every byte of `bytes`.
Result<void> write_all(int fd, std::string_view bytes);

// Writes every byte of `bytes` to a pipe whose reader may stop reading or go away: the descriptor is
// made non-blocking and each wait ends at `deadline`; a reader that has gone gives EPIPE's error,
// never SIGPIPE (the signal is held back on this thread only and a pending one taken back). False
// when the deadline came first; a write that accepts no bytes is a failure.
Result<bool> write_all_before(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline);

// Copies up to `size` bytes from the current offset of `from` to `to`, in the kernel where it can
// (copy_file_range), else through a buffer. A file that ends sooner is copied as far as it goes.
Result<void> copy_bytes(int from, int to, std::uint64_t size);

// Reads until the end of the file.
Result<std::string> read_all(int fd);

}  // namespace trevalune::platform

#pragma once
// Reads and writes on an open descriptor: single calls, tried again when interrupted, and whole
// transfers carried on across short ones.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"

namespace trevalune::platform {

// `read_once` as a Result: the bytes read, 0 at the end of the file. A descriptor with nothing
// ready fails with EAGAIN.
Result<std::size_t> read_some(int fd, std::span<char> buffer);

// `write_once` as a Result: the bytes it took, which may be fewer.
Result<std::size_t> write_some(int fd, std::string_view bytes);

// lseek(2) to `offset` from the start.
Result<void> seek_to(int fd, off_t offset);

// fsync(2), tried again when interrupted.
Result<void> sync_file(int fd);

// Writes every byte of `bytes`.
Result<void> write_all(int fd, std::string_view bytes);

// Writes every byte of `bytes` to a pipe whose reader may stop reading or go away: the descriptor is
// made non-blocking and each wait ends at `deadline`; a reader that has gone gives EPIPE's error,
// never SIGPIPE (the signal is held back on this thread only and a pending one taken back). False
// when the deadline came first; a write that accepts no bytes is a failure.
Result<bool> write_all_before(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline);

// Copies up to `size` bytes from the current offset of `from` to `to`, in the kernel where it can
// (copy_file_range), else through a buffer. A file that ends sooner is copied as far as it goes.
// Gives the bytes copied.
Result<std::uint64_t> copy_bytes(int from, int to, std::uint64_t size);

// Reads until the end of the file.
Result<std::string> read_all(int fd);

}  // namespace trevalune::platform

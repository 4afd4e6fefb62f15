#pragma once
// SHA-256 digests of files, as 64 lower-case hexadecimal characters.

#include <filesystem>
#include <string>

#include "support/result.h"

namespace trevalune::platform {

// The digest of a whole file, read 65,536 bytes at a time. An open or read failure gives the
// system's error text alone.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

// The same through an open descriptor, from its current offset to the end.
Result<std::string> sha256_fd_hex(int fd);

}  // namespace trevalune::platform

#pragma once
// Whole reads and writes on an open descriptor, carried on across interruptions and short
// transfers.

#include <string>
#include <string_view>

#include "support/result.h"

namespace trevalune::platform {

// Writes every byte of `bytes`.
Result<void> write_all(int fd, std::string_view bytes);

// Reads until the end of the file.
Result<std::string> read_all(int fd);

}  // namespace trevalune::platform

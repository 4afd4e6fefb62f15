#pragma once
// Creating a folder, or one with its missing ancestors, at a mode of the caller's choosing.

#include <sys/types.h>

#include <filesystem>

#include "support/result.h"

namespace trevalune::platform {

// mkdir(2) of `path` alone with `mode` (less the umask); an existing name fails with EEXIST.
Result<void> make_directory(const std::filesystem::path& path, mode_t mode);

// mkdirat(2): the folder `name` below the folder open at `directory`, with `mode` (less the umask).
Result<void> make_directory_at(int directory, const char* name, mode_t mode);

// mkdir(2) of `path` and each missing ancestor with `mode` (less the umask); an existing folder, or
// a link to one, is fine. The error is the system's text of the first mkdir that failed.
Result<void> make_directories(const std::filesystem::path& path, mode_t mode);

}  // namespace trevalune::platform

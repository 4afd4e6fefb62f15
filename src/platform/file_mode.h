#pragma once
// Changing the permission bits of a file (chmod and its descriptor forms).

#include <sys/types.h>

#include <filesystem>

#include "support/result.h"

namespace trevalune::platform {

// chmod(2), following a link at `path`.
Result<void> change_mode(const std::filesystem::path& path, mode_t mode);

// fchmod(2) of an open descriptor.
Result<void> change_mode(int fd, mode_t mode);

// fchmodat(2) of `name` below the folder open at `directory`, never through a link at `name`.
Result<void> change_mode_at(int directory, const char* name, mode_t mode);

}  // namespace trevalune::platform

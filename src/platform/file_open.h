#pragma once
// Opening files and folders by path or by name below an open folder. Every descriptor is
// close-on-exec; an interrupted open is tried again. The error keeps the system's errno, for
// callers that tell a missing entry from a link or a taken name.

#include <sys/types.h>

#include <filesystem>

#include "platform/file_status.h"
#include "platform/unique_fd.h"
#include "support/result.h"

namespace trevalune::platform {

// open(2) of `path` with `flags` (O_CLOEXEC is added) and, for a new file, `mode`.
Result<UniqueFd> open_file(const std::filesystem::path& path, int flags, mode_t mode = 0);

// openat(2) of `name` below the folder open at `directory` (or AT_FDCWD), O_CLOEXEC added.
Result<UniqueFd> open_file_at(int directory, const char* name, int flags, mode_t mode = 0);

// The folder at `path`, opened for listing; with Links::no_follow a link at its last component
// fails instead of being followed (ENOTDIR: the kernel finds the link itself no folder).
Result<UniqueFd> open_folder(const std::filesystem::path& path, Links links = Links::follow);

// The folder `name` below `directory`, never through a link at `name`: a link, like anything else
// that is no folder, fails with ENOTDIR.
Result<UniqueFd> open_folder_at(int directory, const char* name);

// A new private file (0600) `name` below `directory`, opened for writing; a name already taken,
// link or not, fails with EEXIST.
Result<UniqueFd> create_exclusive_at(int directory, const char* name);

}  // namespace trevalune::platform

#pragma once
// Free space of the file system that holds a path.

#include <cstdint>
#include <filesystem>

#include "support/result.h"

namespace trevalune::platform {

// Bytes an unprivileged caller may still write there (statvfs: f_bavail * f_frsize), saturating.
Result<std::uint64_t> available_disk_bytes(const std::filesystem::path& path);

}  // namespace trevalune::platform

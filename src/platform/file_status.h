#pragma once
// What lies at a path, or below an open folder, or behind a descriptor. A path text holding a NUL
// byte names nothing (the system calls would silently stop at the NUL).

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "support/result.h"

namespace trevalune::platform {

enum class Links { follow, no_follow };

// stat(2) or lstat(2); the system's error (ENOENT for a text with a NUL) when it fails.
Result<struct stat> path_status(const std::filesystem::path& path, Links links = Links::follow);

// fstatat(2) of `name` below the folder open at `directory`, never following a link at `name`.
Result<struct stat> entry_status(int directory, const char* name);

// fstat(2) of an open descriptor.
Result<struct stat> descriptor_status(int fd);

// path_status asked without failing: nullopt when nothing (reachable) is there.
std::optional<struct stat> status_of(const std::filesystem::path& path, Links links = Links::follow);

bool exists(const std::filesystem::path& path, Links links = Links::follow);
bool is_folder(const std::filesystem::path& path);        // following links
bool is_regular_file(const std::filesystem::path& path);  // following links
bool is_link(const std::filesystem::path& path);

}  // namespace trevalune::platform

#pragma once
// What lies at a path, asked without failing: a text holding a NUL byte names nothing (the system
// calls would silently stop at the NUL).

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace trevalune::platform {

enum class Links { follow, no_follow };

// stat(2) or lstat(2); nullopt when nothing (reachable) is there.
std::optional<struct stat> status_of(const std::filesystem::path& path, Links links = Links::follow);

bool exists(const std::filesystem::path& path, Links links = Links::follow);
bool is_folder(const std::filesystem::path& path);        // following links
bool is_regular_file(const std::filesystem::path& path);  // following links
bool is_link(const std::filesystem::path& path);

}  // namespace trevalune::platform

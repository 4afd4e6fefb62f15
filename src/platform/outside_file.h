#pragma once
// Files that other programs own (a project's package.json, the CLI's login files), read whole
// without ever waiting: the file is opened non-blocking, so a named pipe planted at the path cannot
// hold the caller, and only a regular file (links followed) is read.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace trevalune::platform {

struct OutsideFile {
    std::string bytes;
    struct stat status;  // of the file that was read
};

// Nothing when the path is missing, unreadable or no regular file.
std::optional<OutsideFile> read_outside_file(const std::filesystem::path& path);

}  // namespace trevalune::platform

/*
 * Asks the system what a path, a folder entry or a descriptor refers to. The Result forms keep the
 * error; the optional and yes/no forms are built on the path query and drop it, so to them a
 * folder that may not be searched looks the same as a missing name.
 */
#include "platform/file_status.h"

#include <fcntl.h>

#include <cerrno>

#include "support/os_error.h"

namespace trevalune::platform {

Result<struct stat> path_status(const std::filesystem::path& path, Links links) {
    // The path object can hold a NUL but the C string ends there: "/tmp", a NUL and "x" would give
    // the status of /tmp.
    if (path.native().find('\0') != std::string::npos) return os_error(ENOENT);
    struct stat info {};
    const int got = links == Links::follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (got != 0) return last_os_error();
    return info;
}

Result<struct stat> entry_status(int directory, const char* name) {
    struct stat info {};
    if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return last_os_error();
    return info;
}

Result<struct stat> descriptor_status(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return last_os_error();
    return info;
}

std::optional<struct stat> status_of(const std::filesystem::path& path, Links links) {
    auto info = path_status(path, links);
    if (!info) return std::nullopt;
    return *info;
}

// A link whose target is missing exists with Links::no_follow but not with Links::follow.
bool exists(const std::filesystem::path& path, Links links) { return status_of(path, links).has_value(); }

bool is_folder(const std::filesystem::path& path) {
    const auto info = status_of(path);
    return info && S_ISDIR(info->st_mode);
}

bool is_regular_file(const std::filesystem::path& path) {
    const auto info = status_of(path);
    return info && S_ISREG(info->st_mode);
}

bool is_link(const std::filesystem::path& path) {
    // Must not follow: stat describes the target, so the link test would fail for every link.
    const auto info = status_of(path, Links::no_follow);
    return info && S_ISLNK(info->st_mode);
}

}  // namespace trevalune::platform

#include "platform/file_status.h"

namespace trevalune::platform {

std::optional<struct stat> status_of(const std::filesystem::path& path, Links links) {
    struct stat info {};
    if (path.native().find('\0') != std::string::npos) return std::nullopt;
    const int got = links == Links::follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (got != 0) return std::nullopt;
    return info;
}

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
    const auto info = status_of(path, Links::no_follow);
    return info && S_ISLNK(info->st_mode);
}

}  // namespace trevalune::platform

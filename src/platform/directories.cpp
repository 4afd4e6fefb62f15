#include "platform/directories.h"

#include <sys/stat.h>

#include <cerrno>

#include "support/os_error.h"

namespace trevalune::platform {

Result<void> make_directories(const std::filesystem::path& path, mode_t mode) {
    std::filesystem::path prefix;
    for (const std::filesystem::path& component : path) {
        prefix /= component;
        if (component.empty() || component == "/") continue;
        if (::mkdir(prefix.c_str(), mode) == 0) continue;
        const int error = errno;
        struct stat info {};
        if (error == EEXIST && ::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        return Error::of(os_error_text(error));
    }
    return {};
}

}  // namespace trevalune::platform

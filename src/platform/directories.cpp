/*
 * Creates folders, with both path forms ending in the one mkdirat call, so a failure carries the
 * errno that the ancestor walk inspects.
 */
#include "platform/directories.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/file_status.h"
#include "support/os_error.h"

namespace trevalune::platform {

Result<void> make_directory(const std::filesystem::path& path, mode_t mode) {
    return make_directory_at(AT_FDCWD, path.c_str(), mode);
}

Result<void> make_directory_at(int directory, const char* name, mode_t mode) {
    if (::mkdirat(directory, name, mode) != 0) return last_os_error();
    return {};
}

Result<void> make_directories(const std::filesystem::path& path, mode_t mode) {
    std::filesystem::path prefix;
    for (const std::filesystem::path& component : path) {
        prefix /= component;
        // For /a/b/ the root only seeds the prefix, mkdir runs on /a, then /a/b, and the empty
        // last component is skipped.
        if (component.empty() || component == "/") continue;
        auto made = make_directory(prefix, mode);
        if (made) continue;
        // EEXIST says only that the name is taken.
        if (made.error().error_number == EEXIST && is_folder(prefix)) continue;
        return std::move(made).error();
    }
    return {};
}

}  // namespace trevalune::platform

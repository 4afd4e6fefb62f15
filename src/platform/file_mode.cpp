/*
 * Sets permission bits with one system call each, the mode passed on as given and not narrowed by
 * the umask.
 */
#include "platform/file_mode.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "support/os_error.h"

namespace trevalune::platform {

Result<void> change_mode(const std::filesystem::path& path, mode_t mode) {
    if (::chmod(path.c_str(), mode) != 0) return last_os_error();
    return {};
}

Result<void> change_mode(int fd, mode_t mode) {
    if (::fchmod(fd, mode) != 0) return last_os_error();
    return {};
}

Result<void> change_mode_at(int directory, const char* name, mode_t mode) {
    // On Linux a link at `name` fails with EOPNOTSUPP, and its target keeps its mode.
    if (::fchmodat(directory, name, mode, AT_SYMLINK_NOFOLLOW) != 0) return last_os_error();
    return {};
}

}  // namespace trevalune::platform

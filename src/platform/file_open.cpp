/*
 * Every open here ends in the same openat loop, which sets close-on-exec in the opening call
 * itself, leaving no moment in which another thread's fork and exec could inherit the descriptor.
 */
#include "platform/file_open.h"

#include <fcntl.h>

#include <cerrno>

#include "support/os_error.h"

namespace trevalune::platform {

Result<UniqueFd> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
    return open_file_at(AT_FDCWD, path.c_str(), flags, mode);
}

Result<UniqueFd> open_file_at(int directory, const char* name, int flags, mode_t mode) {
    for (;;) {
        const int fd = ::openat(directory, name, flags | O_CLOEXEC, mode);
        if (fd >= 0) return UniqueFd(fd);
        if (errno != EINTR) return last_os_error();
    }
}

Result<UniqueFd> open_folder(const std::filesystem::path& path, Links links) {
    return open_file(path, O_RDONLY | O_DIRECTORY | (links == Links::no_follow ? O_NOFOLLOW : 0));
}

Result<UniqueFd> open_folder_at(int directory, const char* name) {
    return open_file_at(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

Result<UniqueFd> create_exclusive_at(int directory, const char* name) {
    // O_EXCL makes the check and the creation one step: of two callers using the same name, one
    // gets the file and the other EEXIST. The umask can only take bits away from 0600.
    return open_file_at(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

}  // namespace trevalune::platform

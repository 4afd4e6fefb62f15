/*
 * Lists a folder through a duplicate descriptor, because closing the directory stream also closes
 * the descriptor it was given.
 */
#include "platform/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.h"

namespace trevalune::platform {

Result<std::vector<FolderEntry>> list_folder_entries(int fd) {
    const int listing_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (listing_fd < 0) return last_os_error();
    DIR* stream = ::fdopendir(listing_fd);
    if (!stream) {
        // Saved first, as close may change errno.
        const int error = errno;
        ::close(listing_fd);
        return os_error(error);
    }
    ::rewinddir(stream);  // the duplicate shares the offset of `fd`
    std::vector<FolderEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on failure; only errno, cleared before each
        // call, tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") entries.push_back({std::string(name), entry->d_type});
    }
    // Read before closedir can overwrite it; on failure the entries gathered so far are dropped.
    const int error = errno;
    ::closedir(stream);
    if (error != 0) return os_error(error);
    return entries;
}

}  // namespace trevalune::platform

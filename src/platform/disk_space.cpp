/*
 * Asks statvfs for the free space at a path, retrying when a signal interrupts the call.
 */
#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <limits>

#include "support/os_error.h"

namespace trevalune::platform {

Result<std::uint64_t> available_disk_bytes(const std::filesystem::path& path) {
    struct statvfs info {};
    int status;
    do {
        status = ::statvfs(path.c_str(), &info);
    } while (status != 0 && errno == EINTR);
    if (status != 0) return last_os_error();
    const std::uint64_t blocks = info.f_bavail;
    const std::uint64_t block_size = info.f_frsize;
    // Dividing first avoids a wrapped product: with 4096-byte blocks, a count of 2^52 or more
    // saturates.
    if (block_size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / block_size)
        return std::numeric_limits<std::uint64_t>::max();
    return blocks * block_size;
}

}  // namespace trevalune::platform

#include "runtime/runtime_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/directories.h"
#include "support/os_error.h"

namespace trevalune::runtime {
namespace fs = std::filesystem;

Result<void> make_private_directories(const fs::path& path) { return platform::make_directories(path, 0700); }

int create_exclusive_at(int directory_fd, const char* name) {
    int fd;
    do {
        fd = ::openat(directory_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

Result<std::vector<std::string>> list_names(int fd) {
    const int listing_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (listing_fd < 0) return last_os_error();
    DIR* stream = ::fdopendir(listing_fd);
    if (!stream) {
        const int error = errno;
        ::close(listing_fd);
        return Error::of(os_error_text(error));
    }
    ::rewinddir(stream);  // the duplicate shares the offset of `fd`
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int error = errno;
    ::closedir(stream);
    if (error != 0) return Error::of(os_error_text(error));
    return names;
}

Result<void> sync_descriptor(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return last_os_error();
    }
    return {};
}

std::string keep_characters(std::string_view text, bool (*keep)(char), std::size_t limit) {
    std::string kept;
    for (const char c : text) {
        if (kept.size() == limit) break;
        if (keep(c)) kept.push_back(c);
    }
    return kept;
}

struct timespec realtime_now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

bool older_than(const struct timespec& modified, const struct timespec& now, std::uint64_t seconds) {
    // Whole seconds first, then the nanoseconds decide a tie, so exactly `seconds` is not yet older.
    if (now.tv_sec < modified.tv_sec) return false;
    const std::uint64_t whole = static_cast<std::uint64_t>(now.tv_sec) - static_cast<std::uint64_t>(modified.tv_sec);
    if (whole != seconds) return whole > seconds;
    return now.tv_nsec > modified.tv_nsec;
}

}  // namespace trevalune::runtime

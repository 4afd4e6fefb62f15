#include "runtime/runtime_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/directories.h"
#include "platform/folder_entries.h"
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
    TRY_ASSIGN(const std::vector<platform::FolderEntry> entries, platform::list_folder_entries(fd));
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const platform::FolderEntry& entry : entries) names.push_back(entry.name);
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

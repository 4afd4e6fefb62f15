/*
 * Reads, replaces and sets aside stored files so that a target holds either its old content or its
 * new content. replace_file_atomically has write_file_synced fill a temporary file, renames it
 * over the target and then syncs the folder; the order matters, since the bytes must be on disk
 * before the name points at them. set_aside_unusable builds on keep_file_aside and turns each
 * outcome into a log line. An open or fsync interrupted by a signal is repeated, and other system
 * errors go back to the caller.
 */
#include "workspace/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fd_io.h"
#include "platform/unique_fd.h"
#include "support/os_error.h"

namespace trevalune {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

// open(2) with close-on-exec, retried when interrupted: the descriptor, or -1 with errno set.
int open_retrying(const fs::path& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The descriptor open_retrying gives, owned; or the system's error.
Result<UniqueFd> open_file(const fs::path& path, int flags, mode_t mode = 0) {
    UniqueFd file(open_retrying(path, flags, mode));
    if (!file.valid()) return last_os_error();
    return file;
}

Result<void> fsync_fd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return last_os_error();
    }
    return {};
}

// rename(2) that refuses to replace an existing name: 0, or the errno of the failure.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // The file system cannot refuse for us: look first (only this program makes these names).
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link counts as a taken name. Any answer
    // but not_found, a failed lookup included, is reported as taken and stops the rename.
    if (fs::symlink_status(to, ignored).type() != fs::file_type::not_found) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// A bare name such as "a.json" has an empty parent path, which open(2) would refuse; "." names the
// folder it lies in.
fs::path folder_of(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

}  // namespace

Result<std::optional<std::string>> read_stored_file(const fs::path& path) {
    const UniqueFd file(open_retrying(path, O_RDONLY));
    if (!file.valid()) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>{};
        return last_os_error();
    }
    // On Linux a folder opens read-only without error and fails at the read, so it comes back as
    // an error and not as a missing file.
    TRY_ASSIGN(std::string content, platform::read_all(file.get()));
    return std::optional<std::string>{std::move(content)};
}

Result<void> create_parent_folders(const fs::path& file) {
    if (!file.has_parent_path()) return {};
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) return Error::of(os_error_text(error.value()));
    return {};
}

Result<void> write_file_synced(const fs::path& path, std::string_view bytes) {
    TRY_ASSIGN(UniqueFd file, open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666));
    // Each step runs only if the one before succeeded, so `written` keeps the first failure. The
    // close is checked too, because some file systems report a write error only there.
    Result<void> written = platform::write_all(file.get(), bytes);
    if (written) written = fsync_fd(file.get());
    if (written) written = file.close();
    if (!written) ::unlink(path.c_str());
    return written;
}

Result<void> sync_directory(const fs::path& directory) {
    TRY_ASSIGN(UniqueFd folder, open_file(directory, O_RDONLY | O_DIRECTORY));
    TRY(fsync_fd(folder.get()));
    return folder.close();
}

Result<void> replace_file_atomically(const fs::path& target, std::string_view bytes) {
    const fs::path folder = folder_of(target);
    std::string temporary_name(1, '.');
    // For "a.json" and process 4242 this gives ".a.json.4242.tmp". The file lies in the target's
    // folder because rename(2) cannot cross file systems.
    temporary_name.append(target.filename().string()).append(1, '.').append(std::to_string(::getpid())).append(".tmp");
    const fs::path temporary = folder / temporary_name;
    TRY(write_file_synced(temporary, bytes));
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // Saved before unlink, which may change errno.
        const int failure = errno;
        ::unlink(temporary.c_str());
        return Error::of(os_error_text(failure));
    }
    // The content is in place; a folder that cannot be synced (some file systems refuse) only
    // weakens durability across a power cut, which is no reason to report the save as failed.
    (void)sync_directory(folder);
    return {};
}

Result<fs::path> keep_file_aside(const fs::path& file, std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::string base = file.filename().string() + ".unreadable-" + std::to_string(seconds < 0 ? 0 : seconds);
    const fs::path folder = folder_of(file);
    constexpr int kAttempts = 100;
    // The first try has no number, later ones end in "-2" up to "-100". Only a taken name leads to
    // another try; other failures end the loop at once.
    for (int attempt = 1;; ++attempt) {
        const fs::path kept = folder / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
        const int failure = rename_no_replace(file, kept);
        if (failure == 0) return kept;
        if (failure != EEXIST || attempt == kAttempts) return Error::of(os_error_text(failure));
    }
}

std::string set_aside_unusable(const fs::path& file, std::string_view reason) {
    const std::string head = file.string() + " could not be used (" + std::string(reason) + ")";
    std::error_code ignored;
    // The link itself is looked at, so a link to a folder is renamed like a file.
    if (fs::is_directory(fs::symlink_status(file, ignored))) return head + "; a folder, left in place";
    const auto kept = keep_file_aside(file, std::chrono::system_clock::now());
    if (!kept) return head + "; could not keep it aside: " + kept.error_text();
    return head + "; kept aside as " + kept->string();
}

}  // namespace trevalune

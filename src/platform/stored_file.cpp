#include "platform/stored_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "platform/fd_io.h"
#include "platform/file_open.h"
#include "platform/unique_fd.h"
#include "support/os_error.h"

namespace trevalune::platform {
namespace {

namespace fs = std::filesystem;

// rename(2) that refuses to replace an existing name: 0, or the errno of the failure.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // The file system cannot refuse for us: look first (only this program makes these names).
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

fs::path folder_of(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

bool exists_as_entry(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The folders one save created, removed again (innermost first) unless the save went through.
class CreatedFolders {
public:
    CreatedFolders() = default;
    CreatedFolders(const CreatedFolders&) = delete;
    CreatedFolders& operator=(const CreatedFolders&) = delete;
    ~CreatedFolders() {
        if (m_kept) return;
        for (auto folder = m_created.rbegin(); folder != m_created.rend(); ++folder) ::rmdir(folder->c_str());
    }

    // Creates `folder` and its missing ancestors; an existing folder (or a link to one) is fine.
    Result<void> create(const fs::path& folder) {
        std::vector<fs::path> missing;  // innermost first
        for (fs::path current = folder; !current.empty(); current = current.parent_path()) {
            struct stat info {};
            if (::stat(current.c_str(), &info) == 0) break;
            if (errno != ENOENT) return last_os_error();
            missing.push_back(current);
            if (current == current.parent_path()) break;
        }
        for (auto next = missing.rbegin(); next != missing.rend(); ++next) {
            if (::mkdir(next->c_str(), 0777) != 0) {
                if (errno == EEXIST) continue;  // made meanwhile by someone else: not ours to remove
                return last_os_error();
            }
            m_created.push_back(*next);
        }
        return {};
    }

    void keep() { m_kept = true; }

private:
    std::vector<fs::path> m_created;
    bool m_kept = false;
};

// Creates or truncates `path` (never through a link) with `permissions` when given, writes every
// byte, flushes and closes it. A file left incomplete by a failure after it was opened is removed.
Result<void> write_file_synced(const fs::path& path, std::string_view bytes, std::optional<mode_t> permissions,
                               const FailurePrefixes& prefixes) {
    auto opened = open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, permissions.value_or(0666));
    if (!opened) return os_error_with(prefixes.create, opened.error().error_number);
    UniqueFd file = std::move(opened).value();
    Result<void> written = write_all(file.get(), bytes);
    // An existing temporary file keeps its old mode through O_CREAT, and the umask narrows a new one.
    if (written && permissions && ::fchmod(file.get(), *permissions) != 0) written = last_os_error();
    if (written) written = sync_file(file.get());
    if (written) written = file.close();
    if (!written) {
        ::unlink(path.c_str());
        return Error::of(prefixes.write + written.error_text());
    }
    return {};
}

// "{prefix}{digits}{suffix}" gives the digits as a pid.
std::optional<pid_t> temporary_pid(std::string_view name, std::string_view prefix, std::string_view suffix) {
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

StoredFile::StoredFile(fs::path path)
    : m_path(std::move(path)), m_temporary_prefix("." + m_path.filename().string() + ".") {}

StoredFile& StoredFile::temporary_name(std::string prefix, std::string suffix) {
    m_temporary_prefix = std::move(prefix);
    m_temporary_suffix = std::move(suffix);
    return *this;
}

StoredFile& StoredFile::keep_previous_as(std::string name, BackupStaging staging) {
    m_previous_name = std::move(name);
    m_staging = staging;
    return *this;
}

StoredFile& StoredFile::failure_prefixes(FailurePrefixes prefixes) {
    m_prefixes = std::move(prefixes);
    return *this;
}

StoredFile& StoredFile::permissions(mode_t mode) {
    m_permissions = mode;
    return *this;
}

fs::path StoredFile::folder() const { return folder_of(m_path); }

fs::path StoredFile::temporary_path() const {
    return folder() / (m_temporary_prefix + std::to_string(::getpid()) + m_temporary_suffix);
}

std::optional<fs::path> StoredFile::previous_path() const {
    if (!m_previous_name) return std::nullopt;
    return folder() / *m_previous_name;
}

Result<std::optional<std::string>> StoredFile::read() const {
    auto opened = open_file(m_path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (!opened) {
        const int error = opened.error().error_number;
        if (error == ENOENT || error == ENOTDIR) return std::optional<std::string>{};
        return std::move(opened).error();
    }
    const UniqueFd file = std::move(opened).value();
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return last_os_error();
    if (!S_ISREG(info.st_mode)) return Error::of(std::string(kNotARegularFile));
    TRY_ASSIGN(std::string content, read_all(file.get()));
    return std::optional<std::string>{std::move(content)};
}

Result<void> StoredFile::replace(std::string_view bytes) const {
    if (!m_path.has_filename()) return os_error(EINVAL);
    CreatedFolders folders;
    TRY(folders.create(folder()));
    const fs::path temporary = temporary_path();
    TRY(write_file_synced(temporary, bytes, m_permissions, m_prefixes));

    enum class Staged { nothing, linked, renamed } staged = Staged::nothing;
    const std::optional<fs::path> previous = previous_path();
    if (previous && exists_as_entry(m_path)) {
        ::unlink(previous->c_str());
        if (m_staging == BackupStaging::hard_link && ::link(m_path.c_str(), previous->c_str()) == 0) {
            staged = Staged::linked;
        } else if (::rename(m_path.c_str(), previous->c_str()) == 0) {
            staged = Staged::renamed;
        } else {
            const int failure = errno;
            ::unlink(temporary.c_str());
            return os_error_with(m_prefixes.stage, failure);
        }
    }

    if (::rename(temporary.c_str(), m_path.c_str()) != 0) {
        const int failure = errno;
        if (staged == Staged::renamed) ::rename(previous->c_str(), m_path.c_str());
        if (staged == Staged::linked) ::unlink(previous->c_str());  // the previous file never moved
        ::unlink(temporary.c_str());
        return os_error_with(m_prefixes.commit, failure);
    }
    folders.keep();
    // The new content is in place; a folder that cannot be synced (some file systems refuse) only
    // weakens durability across a power cut, which is no reason to report the save as failed.
    (void)sync_directory(folder());
    if (staged != Staged::nothing) ::unlink(previous->c_str());
    return {};
}

std::size_t StoredFile::remove_leftover_temporaries() const {
    const auto opened = open_folder(folder());
    if (!opened) return 0;
    const UniqueFd& folder_fd = *opened;
    DIR* listing = ::fdopendir(::dup(folder_fd.get()));
    if (!listing) return 0;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(listing)) {
        const auto pid = temporary_pid(entry->d_name, m_temporary_prefix, m_temporary_suffix);
        if (!pid || *pid == ::getpid()) continue;
        // A process of that pid may still be saving; only a gone one left this behind for good.
        if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;
        leftovers.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    std::size_t removed = 0;
    for (const std::string& name : leftovers) {
        struct stat info {};
        if (::fstatat(folder_fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;  // only files we could have written
        if (::unlinkat(folder_fd.get(), name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

Result<fs::path> StoredFile::keep_aside(const fs::path& file, std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::string base = file.filename().string() + ".unreadable-" + std::to_string(seconds < 0 ? 0 : seconds);
    const fs::path folder = folder_of(file);
    constexpr int kAttempts = 100;
    for (int attempt = 1;; ++attempt) {
        const fs::path kept = folder / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
        const int failure = rename_no_replace(file, kept);
        if (failure == 0) return kept;
        if (failure != EEXIST || attempt == kAttempts) return os_error(failure);
    }
}

std::string StoredFile::set_aside_unusable(const fs::path& file, std::string_view reason) {
    const std::string head = file.string() + " could not be used (" + std::string(reason) + ")";
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return head + "; a folder, left in place";
    const auto kept = keep_aside(file, std::chrono::system_clock::now());
    if (!kept) return head + "; could not keep it aside: " + kept.error_text();
    return head + "; kept aside as " + kept->string();
}

Result<void> sync_directory(const fs::path& directory) {
    TRY_ASSIGN(UniqueFd folder, open_folder(directory));
    TRY(sync_file(folder.get()));
    return folder.close();
}

}  // namespace trevalune::platform

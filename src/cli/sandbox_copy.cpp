#include "cli/sandbox_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "platform/folder_entries.h"
#include "platform/unique_fd.h"
#include "support/os_error.h"
#include "support/unicode.h"

namespace trevalune::cli {
namespace fs = std::filesystem;
using platform::UniqueFd;

namespace {

std::string case_key(const std::string& relative) {
    std::string key = relative;
    for (char& c : key) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// Copies `size` bytes (what the listing counted) from one open file to another.
Result<void> copy_bytes(int from, int to, std::uint64_t size) {
    std::array<char, 65536> buffer{};
    while (size > 0) {
        const ssize_t got =
            ::read(from, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size())));
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        if (got == 0) break;  // the file shrank meanwhile: what is there is copied
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return last_os_error();
            }
            done += put;
        }
        size -= static_cast<std::uint64_t>(got);
    }
    return {};
}

class SandboxCopy {
public:
    SandboxCopy(fs::path source_root) : m_source_root(std::move(source_root)) {}

    Result<void> copy_folder(int source_fd, int destination_fd, const fs::path& relative, int depth) {
        if (depth > kSandboxMaxDepth) return Error::of("Workspace sandbox exceeds the maximum directory depth");
        TRY_ASSIGN(const std::vector<platform::FolderEntry> entries, platform::list_folder_entries(source_fd));
        for (const platform::FolderEntry& entry : entries) {
            if (skipped_in_sandbox(entry.name)) continue;
            const fs::path entry_relative = relative.empty() ? fs::path(entry.name) : relative / entry.name;
            struct stat info {};
            if (::fstatat(source_fd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return last_os_error();
            if (entry.type == DT_LNK || S_ISLNK(info.st_mode))
                return Error::of("Workspace sandbox rejects link entry: " +
                                 shortened_for_message((m_source_root / entry_relative).string()));
            if (!m_state.seen_paths.insert(case_key(entry_relative.string())).second)
                return Error::of("Workspace sandbox rejects a case-colliding entry: " +
                                 shortened_for_message(entry_relative.string()));
            if (S_ISDIR(info.st_mode))
                TRY(copy_child_folder(source_fd, destination_fd, entry.name, info, entry_relative, depth));
            else
                TRY(copy_file(source_fd, destination_fd, entry.name, info, entry_relative));
        }
        return {};
    }

private:
    Result<void> copy_child_folder(int source_fd, int destination_fd, const std::string& name, const struct stat& info,
                                   const fs::path& relative, int depth) {
        if (::mkdirat(destination_fd, name.c_str(), (info.st_mode & 0777) | 0700) != 0) return last_os_error();
        const UniqueFd source(::openat(source_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!source.valid()) return last_os_error();
        const UniqueFd destination(
            ::openat(destination_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!destination.valid()) return last_os_error();
        return copy_folder(source.get(), destination.get(), relative, depth + 1);
    }

    Result<void> copy_file(int source_fd, int destination_fd, const std::string& name, const struct stat& info,
                           const fs::path& relative) {
        // A pipe, socket or device is never opened: reading one could block the window for good.
        if (!S_ISREG(info.st_mode)) return Error::of(os_error_text(EINVAL));
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (size > kSandboxMaxFileBytes)
            return Error::of("Workspace sandbox rejects oversized file: " +
                             shortened_for_message((m_source_root / relative).string()));
        ++m_state.file_count;
        m_state.total_bytes =
            m_state.total_bytes + size < m_state.total_bytes ? UINT64_MAX : m_state.total_bytes + size;
        if (m_state.file_count > kSandboxMaxFiles || m_state.total_bytes > kSandboxMaxTotalBytes)
            return Error::of("Workspace sandbox exceeds the 10,000-file or 256 MiB contract");
        const UniqueFd source(::openat(source_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!source.valid()) return last_os_error();
        struct stat opened {};
        if (::fstat(source.get(), &opened) != 0) return last_os_error();
        if (!S_ISREG(opened.st_mode)) return Error::of(os_error_text(EINVAL));
        UniqueFd destination(::openat(destination_fd, name.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                      (info.st_mode & 0777) | 0600));
        if (!destination.valid()) return last_os_error();
        TRY(copy_bytes(source.get(), destination.get(), size));
        return destination.close();
    }

    fs::path m_source_root;
    SandboxCopyState m_state;
};

}  // namespace

bool skipped_in_sandbox(std::string_view name) {
    return name.starts_with('.') || name == "dist" || name == "build" || name == "target" || name == "coverage" ||
           name == "node_modules";
}

Result<void> copy_sandbox_tree(const fs::path& source_root, const fs::path& destination_root) {
    const UniqueFd source(::open(source_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!source.valid()) return last_os_error();
    const UniqueFd destination(::open(destination_root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!destination.valid()) return last_os_error();
    SandboxCopy copy(source_root);
    return copy.copy_folder(source.get(), destination.get(), {}, 0);
}

}  // namespace trevalune::cli

#include "runtime/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/folder_entries.h"
#include "platform/unique_fd.h"
#include "support/helper_threads.h"
#include "support/os_error.h"

namespace trevalune::runtime {
namespace {

using platform::UniqueFd;

// Opens the folder `name` below `parent_fd` without following a link and makes it writable and
// searchable for its owner, so its entries can be removed.
Result<UniqueFd> open_folder_for_removal(int parent_fd, const char* name) {
    UniqueFd folder(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        // A folder without read or search permission cannot be opened even by its owner: grant it.
        if (errno != EACCES) return last_os_error();
        if (::fchmodat(parent_fd, name, 0700, AT_SYMLINK_NOFOLLOW) != 0) return last_os_error();
        folder.reset(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid()) return last_os_error();
    }
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) return last_os_error();
    if ((info.st_mode & S_IRWXU) != S_IRWXU && ::fchmod(folder.get(), (info.st_mode & 07777) | S_IRWXU) != 0)
        return last_os_error();
    return folder;
}

// Whether a folder's subfolders may be removed on threads of their own: only at the first level
// that holds several, so one removal starts a few threads at most.
enum class FanOut { allowed, used };

Result<void> remove_contents(int folder_fd, const std::string& last_name, FanOut fan_out);

Result<void> remove_entry(int parent_fd, const std::string& name, FanOut fan_out) {
    if (::unlinkat(parent_fd, name.c_str(), 0) == 0 || errno == ENOENT) return {};
    if (errno != EISDIR) return last_os_error();
    {
        TRY_ASSIGN(const UniqueFd folder, open_folder_for_removal(parent_fd, name.c_str()));
        TRY(remove_contents(folder.get(), {}, fan_out));
    }
    if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return last_os_error();
    return {};
}

// Removes the folders `names` below `parent_fd` on a few threads, joined before it returns; the first failure in
// the order of `names` is the answer. Without threads to be had, this thread does it all.
Result<void> remove_folders_in_parallel(int parent_fd, const std::vector<std::string>& names) {
    std::vector<std::optional<Error>> failures(names.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < names.size(); i = next++)
            if (auto removed = remove_entry(parent_fd, names[i], FanOut::used); !removed)
                failures[i] = std::move(removed).error();
    };
    {
        HelperThreads helpers(std::min(file_work_threads(), names.size()) - 1, work);
        work();
    }
    for (std::optional<Error>& failure : failures)
        if (failure) return std::move(*failure);
    return {};
}

Result<void> remove_contents(int folder_fd, const std::string& last_name, FanOut fan_out) {
    TRY_ASSIGN(const std::vector<platform::FolderEntry> entries, platform::list_folder_entries(folder_fd));
    bool has_last = false;
    std::vector<std::string> folders;
    for (const platform::FolderEntry& entry : entries) {
        if (!last_name.empty() && entry.name == last_name) {
            has_last = true;
        } else if (entry.type == DT_DIR) {
            folders.push_back(entry.name);
        } else {
            TRY(remove_entry(folder_fd, entry.name, fan_out));
        }
    }
    if (fan_out == FanOut::allowed && folders.size() > 1) {
        TRY(remove_folders_in_parallel(folder_fd, folders));
    } else {
        for (const std::string& name : folders) TRY(remove_entry(folder_fd, name, fan_out));
    }
    if (has_last) TRY(remove_entry(folder_fd, last_name, FanOut::used));
    return {};
}

}  // namespace

Result<void> remove_tree_at(int parent_fd, const std::string& name, const std::string& last_name) {
    {
        TRY_ASSIGN(const UniqueFd folder, open_folder_for_removal(parent_fd, name.c_str()));
        TRY(remove_contents(folder.get(), last_name, FanOut::allowed));
    }
    if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0) return last_os_error();
    return {};
}

}  // namespace trevalune::runtime

#include "runtime/tree_removal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/file_mode.h"
#include "platform/file_names.h"
#include "platform/file_open.h"
#include "platform/file_status.h"
#include "platform/folder_entries.h"
#include "platform/unique_fd.h"
#include "support/helper_threads.h"

namespace trevalune::runtime {
namespace {

using platform::UniqueFd;

// Opens the folder `name` below `parent_fd` without following a link and makes it writable and
// searchable for its owner, so its entries can be removed.
Result<UniqueFd> open_folder_for_removal(int parent_fd, const char* name) {
    auto opened = platform::open_folder_at(parent_fd, name);
    if (!opened) {
        // A folder without read or search permission cannot be opened even by its owner: grant it.
        if (opened.error().error_number != EACCES) return opened;
        TRY(platform::change_mode_at(parent_fd, name, 0700));
        opened = platform::open_folder_at(parent_fd, name);
        if (!opened) return opened;
    }
    UniqueFd folder = std::move(opened).value();
    TRY_ASSIGN(const struct stat info, platform::descriptor_status(folder.get()));
    if ((info.st_mode & S_IRWXU) != S_IRWXU) TRY(platform::change_mode(folder.get(), (info.st_mode & 07777) | S_IRWXU));
    return folder;
}

// Whether a folder's subfolders may be removed on threads of their own: only at the first level
// that holds several, so one removal starts a few threads at most.
enum class FanOut { allowed, used };

Result<void> remove_contents(int folder_fd, const std::string& last_name, FanOut fan_out);

Result<void> remove_entry(int parent_fd, const std::string& name, FanOut fan_out) {
    auto removed = platform::remove_file_at(parent_fd, name.c_str());
    if (removed || removed.error().error_number == ENOENT) return {};
    if (removed.error().error_number != EISDIR) return removed;
    {
        TRY_ASSIGN(const UniqueFd folder, open_folder_for_removal(parent_fd, name.c_str()));
        TRY(remove_contents(folder.get(), {}, fan_out));
    }
    auto emptied = platform::remove_empty_folder_at(parent_fd, name.c_str());
    if (!emptied && emptied.error().error_number != ENOENT) return emptied;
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
    return platform::remove_empty_folder_at(parent_fd, name.c_str());
}

}  // namespace trevalune::runtime

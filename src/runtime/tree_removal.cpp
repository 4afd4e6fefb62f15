#include "runtime/tree_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/unique_fd.h"
#include "runtime/runtime_files.h"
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

Result<void> remove_contents(int folder_fd, const std::string& last_name);

Result<void> remove_entry(int parent_fd, const std::string& name) {
    if (::unlinkat(parent_fd, name.c_str(), 0) == 0 || errno == ENOENT) return {};
    if (errno != EISDIR) return last_os_error();
    {
        TRY_ASSIGN(const UniqueFd folder, open_folder_for_removal(parent_fd, name.c_str()));
        TRY(remove_contents(folder.get(), {}));
    }
    if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return last_os_error();
    return {};
}

Result<void> remove_contents(int folder_fd, const std::string& last_name) {
    TRY_ASSIGN(const std::vector<std::string> names, list_names(folder_fd));
    bool has_last = false;
    for (const std::string& name : names) {
        if (!last_name.empty() && name == last_name) {
            has_last = true;
            continue;
        }
        TRY(remove_entry(folder_fd, name));
    }
    if (has_last) TRY(remove_entry(folder_fd, last_name));
    return {};
}

}  // namespace

Result<void> remove_tree_at(int parent_fd, const std::string& name, const std::string& last_name) {
    {
        TRY_ASSIGN(const UniqueFd folder, open_folder_for_removal(parent_fd, name.c_str()));
        TRY(remove_contents(folder.get(), last_name));
    }
    if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0) return last_os_error();
    return {};
}

}  // namespace trevalune::runtime

/*
 * Adds up the bytes held under a folder and checks that a new claim leaves the disk its reserve.
 * The walk takes folders off a stack, lists each one through its open descriptor, adds file sizes
 * to a running total and puts subfolders back on the stack. The headroom check does not use the
 * walk: it asks the runtime seams for the free bytes. Neither takes a lock or holds space, so a
 * result describes the moment it was read.
 */
#include "runtime/disk_accounting.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_open.h"
#include "platform/file_status.h"
#include "platform/folder_entries.h"
#include "platform/unique_fd.h"
#include "runtime/runtime_seams.h"

namespace trevalune::runtime {
namespace fs = std::filesystem;

namespace {

constexpr const char* kUsageText = "Could not inspect Trevalune runtime usage: ";
constexpr const char* kUsageEntryText = "Could not inspect Trevalune runtime entry: ";

}  // namespace

Result<std::uint64_t> directory_usage(const fs::path& root) {
    struct Pending {
        fs::path path;
        bool is_root;
    };
    std::vector<Pending> stack{{root, true}};
    std::uint64_t total = 0;
    std::uint64_t entries = 0;
    while (!stack.empty()) {
        const auto [directory, is_root] = std::move(stack.back());
        stack.pop_back();
        // Below the root a directory is opened without following a link: one swapped in for it
        // since it was listed is a link entry like any other.
        const auto opened =
            platform::open_folder(directory, is_root ? platform::Links::follow : platform::Links::no_follow);
        if (!opened) {
            const int error = opened.error().error_number;
            if (!is_root && error == ENOENT) continue;
            if (!is_root && error == ELOOP) return Error::of("Trevalune runtime contains a link entry");
            return Error::of(kUsageText + opened.error_text());
        }
        const int fd = opened->get();
        const auto listed = platform::list_folder_entries(fd);
        if (!listed) {
            if (listed.error().error_number == ENOENT) continue;  // removed while it was read
            return Error::of(kUsageEntryText + listed.error_text());
        }
        for (const platform::FolderEntry& entry : *listed) {
            // The count runs across the whole walk and rises before the status call, so subfolders
            // and entries that have just vanished use it up too.
            if (++entries > kUsageEntryLimit) return Error::of("Trevalune runtime entry limit is exhausted");
            const auto info = platform::entry_status(fd, entry.name.c_str());
            if (!info) {
                if (info.error().error_number == ENOENT) continue;
                return Error::of(kUsageEntryText + info.error_text());
            }
            if (S_ISLNK(info->st_mode)) return Error::of("Trevalune runtime contains a link entry");
            // Paths wait on the stack, not descriptors, so the number of open folders does not
            // grow with the depth of the tree.
            if (S_ISDIR(info->st_mode))
                stack.push_back({directory / entry.name, false});
            else
                total = saturating_add(total, static_cast<std::uint64_t>(info->st_size));
        }
    }
    return total;
}

Result<void> verify_storage_headroom(const fs::path& directory, std::uint64_t required) {
    auto free_bytes = runtime_seams().available_bytes(directory);
    if (!free_bytes) return Error::of("Could not inspect Trevalune runtime disk capacity: " + free_bytes.error_text());
    // Equality passes: a claim of 536,870,912 needs 1,610,612,736 bytes free, and one byte less
    // fails. A wrapped sum would let a huge claim through, so it is held at the largest value.
    if (*free_bytes < saturating_add(required, kMinimumFreeBytes))
        return Error::of("Trevalune runtime disk headroom is insufficient (free=" + std::to_string(*free_bytes) +
                         ", required reserve=" + std::to_string(required) +
                         ", minimum free=" + std::to_string(kMinimumFreeBytes) + ")");
    return {};
}

}  // namespace trevalune::runtime

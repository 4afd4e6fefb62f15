#include "runtime/disk_accounting.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "runtime/runtime_seams.h"
#include "support/os_error.h"

namespace trevalune::runtime {
namespace fs = std::filesystem;

namespace {

constexpr const char* kUsageText = "Could not inspect Trevalune runtime usage: ";
constexpr const char* kUsageEntryText = "Could not inspect Trevalune runtime entry: ";

// An open listing; closes its descriptor with it.
class Listing {
public:
    explicit Listing(DIR* stream) : m_stream(stream) {}
    ~Listing() {
        if (m_stream) ::closedir(m_stream);
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    DIR* get() const { return m_stream; }

private:
    DIR* m_stream;
};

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
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (is_root ? 0 : O_NOFOLLOW);
        platform::UniqueFd fd(::open(directory.c_str(), flags));
        if (!fd.valid()) {
            if (!is_root && errno == ENOENT) continue;
            if (!is_root && errno == ELOOP) return Error::of("Trevalune runtime contains a link entry");
            return os_error_with(kUsageText, errno);
        }
        DIR* stream = ::fdopendir(fd.get());
        if (!stream) return os_error_with(kUsageText, errno);
        fd.release();
        const Listing listing(stream);
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(listing.get());
            if (!entry) {
                if (errno == 0) break;
                if (errno == ENOENT) continue;
                return os_error_with(kUsageEntryText, errno);
            }
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (++entries > kUsageEntryLimit) return Error::of("Trevalune runtime entry limit is exhausted");
            struct stat info {};
            if (::fstatat(::dirfd(listing.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                return os_error_with(kUsageEntryText, errno);
            }
            if (S_ISLNK(info.st_mode)) return Error::of("Trevalune runtime contains a link entry");
            if (S_ISDIR(info.st_mode))
                stack.push_back({directory / entry->d_name, false});
            else
                total = saturating_add(total, static_cast<std::uint64_t>(info.st_size));
        }
    }
    return total;
}

Result<void> verify_storage_headroom(const fs::path& directory, std::uint64_t required) {
    auto free_bytes = runtime_seams().available_bytes(directory);
    if (!free_bytes) return Error::of("Could not inspect Trevalune runtime disk capacity: " + free_bytes.error_text());
    if (*free_bytes < saturating_add(required, kMinimumFreeBytes))
        return Error::of("Trevalune runtime disk headroom is insufficient (free=" + std::to_string(*free_bytes) +
                         ", required reserve=" + std::to_string(required) +
                         ", minimum free=" + std::to_string(kMinimumFreeBytes) + ")");
    return {};
}

}  // namespace trevalune::runtime

#include "platform/confined_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "support/os_error.h"

namespace trevalune::platform {
namespace fs = std::filesystem;
namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Result<UniqueFd> open_walking(int directory, const fs::path& relative, int flags, mode_t mode) {
    std::vector<fs::path> names;
    for (const fs::path& component : relative) {
        if (component == ".") continue;
        if (component == ".." || component.has_root_directory() || component.empty()) return os_error(EXDEV);
        names.push_back(component);
    }
    if (names.empty()) names.emplace_back(".");
    // A link met anywhere reads as the kernel's own refusal of links, whatever the flags made of it.
    const auto open_component = [](int at, const fs::path& name, int component_flags,
                                   mode_t component_mode) -> Result<UniqueFd> {
        const int fd = ::openat(at, name.c_str(), component_flags | O_NOFOLLOW | O_CLOEXEC, component_mode);
        if (fd >= 0) return UniqueFd(fd);
        const int error = errno;
        struct stat info {};
        if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            return os_error(ELOOP);
        return os_error(error);
    };
    UniqueFd current;
    const auto at = [&] { return current.valid() ? current.get() : directory; };
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        TRY_ASSIGN(UniqueFd next, open_component(at(), names[i], O_PATH | O_DIRECTORY, 0));
        current = std::move(next);
    }
    TRY_ASSIGN(UniqueFd opened, open_component(at(), names.back(), flags, mode));
    if (flags & O_PATH) {
        // O_PATH with O_NOFOLLOW would hand out the link itself.
        struct stat info {};
        if (::fstat(opened.get(), &info) != 0) return last_os_error();
        if (S_ISLNK(info.st_mode)) return os_error(ELOOP);
    }
    return opened;
}

Result<struct stat> stat_of(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return last_os_error();
    return info;
}

}  // namespace

Result<UniqueFd> open_beneath(int directory, const fs::path& relative, int flags, mode_t mode, BeneathResolution how) {
    if (has_nul(relative.native())) return os_error(EINVAL);
    if (how == BeneathResolution::kernel_or_walk) {
        open_how request{};
        request.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
        request.mode = (flags & O_CREAT) ? mode : 0;  // the kernel refuses a mode it would not use
        request.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        for (int attempt = 0;; ++attempt) {
            const long fd = ::syscall(SYS_openat2, directory, relative.c_str(), &request, sizeof request);
            if (fd >= 0) return UniqueFd(static_cast<int>(fd));
            // EAGAIN: a rename elsewhere raced the confined lookup; it is safe to look again.
            if ((errno == EAGAIN && attempt < 16) || errno == EINTR) continue;
            // Kernels before 5.6, or sandboxes that filter the call: walk instead.
            if (errno == ENOSYS || errno == EPERM) break;
            return last_os_error();
        }
    }
    return open_walking(directory, relative, flags, mode);
}

Result<UniqueFd> open_same_folder(const fs::path& named, const fs::path& canonical) {
    if (has_nul(named.native()) || has_nul(canonical.native()) || !canonical.is_absolute()) return os_error(EINVAL);
    // O_PATH with O_NOFOLLOW hands out a link itself, which then reads as the refusal of links.
    UniqueFd folder(::open(named.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return last_os_error();
    TRY_ASSIGN(const struct stat opened, stat_of(folder.get()));
    if (S_ISLNK(opened.st_mode)) return os_error(ELOOP);
    if (!S_ISDIR(opened.st_mode)) return os_error(ENOTDIR);
    // The canonical path again, from the top and through no link at all.
    const UniqueFd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top.valid()) return last_os_error();
    const fs::path below_top = canonical.relative_path();
    TRY_ASSIGN(const UniqueFd resolved,
               open_beneath(top.get(), below_top.empty() ? fs::path(".") : below_top, O_PATH | O_DIRECTORY, 0));
    TRY_ASSIGN(const struct stat expected, stat_of(resolved.get()));
    if (opened.st_dev != expected.st_dev || opened.st_ino != expected.st_ino)
        return Error::of(std::string(kFolderChanged));
    return folder;
}

namespace {

bool same_entry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

MadeFolders::~MadeFolders() {
    if (!m_kept) remove();
}

Result<void> MadeFolders::make(UniqueFd base, const std::vector<fs::path>& names) {
    m_base = std::move(base);
    m_made.clear();
    TRY_ASSIGN(UniqueFd current, open_beneath(m_base.get(), ".", O_PATH | O_DIRECTORY, 0));
    for (const fs::path& name : names) {
        const bool made = ::mkdirat(current.get(), name.c_str(), 0777) == 0;
        if (!made && errno != EEXIST) return last_os_error();
        TRY_ASSIGN(UniqueFd next, open_beneath(current.get(), name, O_PATH | O_DIRECTORY, 0));
        if (made) {
            m_made.push_back(name);
        } else {
            // Not ours: the chain of made folders starts again below it.
            m_made.clear();
            TRY_ASSIGN(UniqueFd held, open_beneath(next.get(), ".", O_PATH | O_DIRECTORY, 0));
            m_base = std::move(held);
        }
        current = std::move(next);
    }
    m_innermost = std::move(current);
    return {};
}

void MadeFolders::remove() {
    // Climbs from the innermost folder through "..", so a chain deeper than a path may be long
    // is undone as well; each step checks that the parent still holds this very folder.
    UniqueFd folder = std::move(m_innermost);
    struct stat base_info {};
    if (!folder.valid() || ::fstat(m_base.get(), &base_info) != 0) return;
    for (std::size_t index = m_made.size(); index-- > 0;) {
        struct stat folder_info {
        }, entry_info{}, parent_info{};
        const int parent_fd = ::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (parent_fd < 0) return;
        UniqueFd parent(parent_fd);
        const char* name = m_made[index].c_str();
        if (::fstat(folder.get(), &folder_info) != 0 ||
            ::fstatat(parent.get(), name, &entry_info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !same_entry(folder_info, entry_info))
            return;
        if (index == 0 && (::fstat(parent.get(), &parent_info) != 0 || !same_entry(parent_info, base_info))) return;
        if (::unlinkat(parent.get(), name, AT_REMOVEDIR) != 0) return;  // not empty any more: it stays
        folder = std::move(parent);
    }
}

}  // namespace trevalune::platform

/*
 * Adds, replaces and removes directory entries with one system call each, giving a failure back as
 * the error of that call.
 */
#include "platform/file_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "support/os_error.h"

namespace trevalune::platform {

// With AT_FDCWD a relative path starts at the working directory, and an absolute one ignores the
// descriptor.
Result<void> remove_file(const std::filesystem::path& path) { return remove_file_at(AT_FDCWD, path.c_str()); }

Result<void> remove_file_at(int directory, const char* name) {
    if (::unlinkat(directory, name, 0) != 0) return last_os_error();
    return {};
}

Result<void> remove_empty_folder_at(int directory, const char* name) {
    if (::unlinkat(directory, name, AT_REMOVEDIR) != 0) return last_os_error();
    return {};
}

Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Both paths must lie on the same file system; otherwise this fails with EXDEV and nothing is
    // copied instead.
    if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
    return {};
}

Result<void> link_file(const std::filesystem::path& existing, const std::filesystem::path& name) {
    if (::link(existing.c_str(), name.c_str()) != 0) return last_os_error();
    return {};
}

}  // namespace trevalune::platform

/*
 * Resolves paths through the system and compares them by component.
 */
#include "platform/canonical_path.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "support/os_error.h"

namespace trevalune::platform {
namespace fs = std::filesystem;

Result<fs::path> canonical_path(const fs::path& path) {
    // c_str() would end at the NUL, resolving a shorter path than the one given.
    if (path.native().find('\0') != std::string::npos) return os_error(EINVAL);
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return last_os_error();
    return fs::path(resolved.get());
}

bool lies_under(const fs::path& path, const fs::path& root) {
    auto it = path.begin();
    for (const fs::path& component : root) {
        // A path equal to the root passes; one that ends sooner fails.
        if (it == path.end() || *it != component) return false;
        ++it;
    }
    return true;
}

}  // namespace trevalune::platform

#pragma once
// Canonical paths and the component-wise "lies under" test that containment checks rest on.

#include <filesystem>

#include "support/result.h"

namespace trevalune::platform {

// realpath(3): every link resolved, absolute; the system's error when a component is missing.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// Component by component, `path` begins with every component of `root` (never a text prefix, so
// /a/bc does not lie under /a/b). Both should be canonical.
bool lies_under(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace trevalune::platform

/*
 * Finds the shipped CLI package by turning base folders into an ordered candidate list and probing
 * the disk for the first hit. Building the list touches no disk; only the last step does. Nothing
 * is cached, so each call with default bases reads the executable's link again.
 */
#include "app/bundled_cli_package.h"

#include <system_error>

namespace trevalune {

BundledCliSearchBases bundled_cli_search_bases() {
    BundledCliSearchBases bases{std::nullopt, std::nullopt, TREVALUNE_BACKEND_SOURCE_DIR};
    std::error_code error;
    // On failure this sets `error` instead of throwing; both folders then stay nullopt.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && executable.has_parent_path()) {
        // The desktop shell names the executable's folder as the resource directory.
        bases.resource_dir = executable.parent_path();
        bases.executable_dir = executable.parent_path();
    }
    return bases;
}

std::vector<std::filesystem::path> bundled_cli_candidates(const BundledCliSearchBases& bases) {
    const std::filesystem::path name(kBundledCliPackageName);
    std::vector<std::filesystem::path> candidates;
    if (const auto& r = bases.resource_dir) {
        candidates.push_back(*r / "_up_" / "resources" / name);
        candidates.push_back(*r / "resources" / name);
        candidates.push_back(*r / name);
    }
    if (const auto& e = bases.executable_dir) {
        candidates.push_back(*e / "resources" / name);
        candidates.push_back(*e / name);
    }
    // Added unconditionally, so the list is never empty: six entries with both folders set, one
    // with neither.
    candidates.push_back(bases.source_dir / ".." / "resources" / name);
    return candidates;
}

std::optional<std::filesystem::path> bundled_cli_package_path(const BundledCliSearchBases& bases) {
    for (const std::filesystem::path& candidate : bundled_cli_candidates(bases)) {
        // A candidate that cannot be examined counts as no match, and the search goes on.
        std::error_code ignored;
        if (std::filesystem::is_regular_file(candidate, ignored)) return candidate;
    }
    return std::nullopt;
}

}  // namespace trevalune

#pragma once
// Where the shipped CLI package lies: beside the executable, directly or in a "resources" folder
// there, or in the source tree's "resources" folder for development runs.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace trevalune {

inline constexpr std::string_view kBundledCliPackageName = "corventis-cli-1.13.39.tgz";

struct BundledCliSearchBases {
    std::optional<std::filesystem::path> resource_dir;    // R: the shell's resource directory
    std::optional<std::filesystem::path> executable_dir;  // E: the folder of the running executable
    std::filesystem::path source_dir;                     // S: the back end's sources, fixed at build time
};

// R = E = the folder of /proc/self/exe (nothing when it cannot be read); S as built.
BundledCliSearchBases bundled_cli_search_bases();

// In order, duplicates kept, nothing normalised: R/_up_/resources, R/resources, R, E/resources, E,
// S/../resources (".." kept), each joined with the package name.
std::vector<std::filesystem::path> bundled_cli_candidates(const BundledCliSearchBases& bases);

// The first candidate that is a regular file (links followed; the link's own path is returned).
std::optional<std::filesystem::path> bundled_cli_package_path(
    const BundledCliSearchBases& bases = bundled_cli_search_bases());

}  // namespace trevalune

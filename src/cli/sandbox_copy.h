#pragma once
// The copy of a project that a sandboxed check runs on: every file and folder but dot-names and
// dependency and build folders, within fixed limits, read fd-relative without following links and
// without opening anything but folders and regular files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "support/result.h"

namespace trevalune::cli {

inline constexpr int kSandboxMaxDepth = 6;  // below the root; entering a folder at depth 7 fails
inline constexpr std::uint64_t kSandboxMaxFileBytes = 33'554'432;
inline constexpr std::uint64_t kSandboxMaxFiles = 10'000;
inline constexpr std::uint64_t kSandboxMaxTotalBytes = 268'435'456;

// Shared by every level of one copy.
struct SandboxCopyState {
    std::unordered_set<std::string> seen_paths;  // relative paths, "\" as "/", ASCII letters lower-cased
    std::uint64_t file_count = 0;
    std::uint64_t total_bytes = 0;
};

// Names never copied, opened or counted: those beginning with "." and these folders' names.
bool skipped_in_sandbox(std::string_view name);

// What a copy made, counted as `directory_usage` counts a tree: its entries, folders included, and
// the st_size of its files.
struct SandboxCopyUsage {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
};

// Copies the folder `source_root` (canonical) into the existing folder `destination_root`. Files
// keep their execute bits and lose set-id bits. The first problem ends the copy with its text.
// `usage`, when given, receives what a successful copy made.
Result<void> copy_sandbox_tree(const std::filesystem::path& source_root, const std::filesystem::path& destination_root,
                               SandboxCopyUsage* usage = nullptr);

}  // namespace trevalune::cli

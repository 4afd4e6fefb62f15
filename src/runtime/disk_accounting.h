#pragma once
// How much a runtime tree holds, and whether the disk keeps its reserve after a new claim.

#include <cstdint>
#include <filesystem>

#include "support/result.h"

namespace trevalune::runtime {

inline constexpr std::uint64_t kMinimumFreeBytes = 1'073'741'824;
inline constexpr std::uint64_t kUsageEntryLimit = 100'000;

// The sum of st_size of every non-directory below `root` (sparse files count in full), saturating.
// Walks depth first with an explicit stack; entries that vanish meanwhile are skipped, a vanished
// root is an error, any link below the root fails the walk, and the 100,001st entry read ends it.
Result<std::uint64_t> directory_usage(const std::filesystem::path& root);

// Fails unless the free bytes at `directory` are at least `required` + 1 GiB.
Result<void> verify_storage_headroom(const std::filesystem::path& directory, std::uint64_t required);

// a + b, held at the largest value instead of wrapping.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

}  // namespace trevalune::runtime

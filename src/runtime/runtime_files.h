#pragma once
// File-system steps shared by the lock, run-directory and artefact code: private folders, folder
// listings, and file ages against one clock reading (platform::realtime_now, read once per
// operation so every age in it is measured against one instant).

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace trevalune::runtime {

// Creates `path` and every missing ancestor with mode 0700; an existing directory is fine. The
// error is the system's text of the first failing mkdir.
Result<void> make_private_directories(const std::filesystem::path& path);

// The names in the folder open at `fd` (the descriptor stays open), without "." and "..", in the
// order the system lists them.
Result<std::vector<std::string>> list_names(int fd);

inline bool is_ascii_alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The characters of `text` that `keep` accepts, in order, at most `limit` of them (characters
// dropped do not count toward the limit).
std::string keep_characters(std::string_view text, bool (*keep)(char), std::size_t limit);

// True when `modified` lies strictly more than `seconds` before `now`; a time after `now` is never old.
bool older_than(const struct timespec& modified, const struct timespec& now, std::uint64_t seconds);

}  // namespace trevalune::runtime

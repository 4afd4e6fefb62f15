/*
 * Stateless helpers for private folders, folder listings, character filters and file ages, shared
 * by the runtime code.
 */
#include "runtime/runtime_files.h"

#include "platform/directories.h"
#include "platform/folder_entries.h"

namespace trevalune::runtime {
namespace fs = std::filesystem;

Result<void> make_private_directories(const fs::path& path) { return platform::make_directories(path, 0700); }

Result<std::vector<std::string>> list_names(int fd) {
    TRY_ASSIGN(const std::vector<platform::FolderEntry> entries, platform::list_folder_entries(fd));
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const platform::FolderEntry& entry : entries) names.push_back(entry.name);
    return names;
}

std::string keep_characters(std::string_view text, bool (*keep)(char), std::size_t limit) {
    std::string kept;
    for (const char c : text) {
        // Tested before the character is, so a limit of zero keeps nothing.
        if (kept.size() == limit) break;
        if (keep(c)) kept.push_back(c);
    }
    return kept;
}

bool older_than(const struct timespec& modified, const struct timespec& now, std::uint64_t seconds) {
    // Whole seconds first, then the nanoseconds decide a tie, so exactly `seconds` is not yet older.
    if (now.tv_sec < modified.tv_sec) return false;
    // The guard above rules out a negative difference, so the unsigned result is the true one.
    const std::uint64_t whole = static_cast<std::uint64_t>(now.tv_sec) - static_cast<std::uint64_t>(modified.tv_sec);
    // With a limit of 10 seconds, 100.5 to 110.4 is a tie at 10 whole seconds and not older, while
    // 100.5 to 110.6 is.
    if (whole != seconds) return whole > seconds;
    return now.tv_nsec > modified.tv_nsec;
}

}  // namespace trevalune::runtime

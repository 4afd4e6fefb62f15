#pragma once
// Files the program owns are replaced whole and are never lost: new content is written beside its
// target, flushed to the disk and renamed over it, and a stored file that cannot be used is kept
// aside under a new name instead of being overwritten by whatever replaces it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.h"
#include "support/unicode.h"

namespace trevalune {

// The whole content of `path`; nullopt when there is no file there (nothing at the path, or a parent
// that is not a folder). Any other failure, a folder at the path included, is the system's error.
Result<std::optional<std::string>> read_stored_file(const std::filesystem::path& path);

// Creates the folder that will hold `file`, with every missing ancestor (an existing one is fine).
Result<void> create_parent_folders(const std::filesystem::path& file);

// Creates `path` or truncates it, writes every byte, flushes it to the disk and closes it. A file
// left incomplete by a failure after it was opened is removed. Meant for temporary files.
Result<void> write_file_synced(const std::filesystem::path& path, std::string_view bytes);

// Makes the renames and new names inside `directory` durable.
Result<void> sync_directory(const std::filesystem::path& directory);

// Replaces `target` whole: writes ".{name}.{pid}.tmp" beside it, renames that over `target` and
// syncs the folder. On failure `target` is unchanged, the temporary file is gone, and the error is
// the system's text of the step that failed.
Result<void> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Renames `file` to "{name}.unreadable-{unix seconds}" in its folder (with "-2", "-3", ... appended
// when that name is taken: an earlier kept file is never replaced). Returns the new path.
Result<std::filesystem::path> keep_file_aside(const std::filesystem::path& file,
                                              std::chrono::system_clock::time_point now);

// Keeps an unusable stored file aside (a folder is left where it is) and returns the line for the
// diagnostic log that says why and where it went.
std::string set_aside_unusable(const std::filesystem::path& file, std::string_view reason);

// What loading one stored file found.
template <typename T>
struct StoredLoad {
    std::optional<T> value;             // the decoded content
    std::optional<std::string> notice;  // the file existed but could not be used; for the log

    bool missing() const { return !value && !notice; }
};

// Reads and decodes a stored file with `decode` (string_view -> Result<T>). A missing file gives
// neither value nor notice. A file that exists but cannot be read, is not UTF-8 or does not decode is
// kept aside before anything can replace it, and the notice says so.
template <typename T, typename Decode>
StoredLoad<T> load_stored_file(const std::filesystem::path& file, Decode&& decode) {
    auto read = read_stored_file(file);
    if (!read) return {std::nullopt, set_aside_unusable(file, read.error_text())};
    if (!read->has_value()) return {};
    const std::string& text = **read;
    if (!is_valid_utf8(text)) return {std::nullopt, set_aside_unusable(file, "stream did not contain valid UTF-8")};
    Result<T> decoded = decode(std::string_view(text));
    if (!decoded) return {std::nullopt, set_aside_unusable(file, decoded.error_text())};
    return {std::move(decoded).value(), std::nullopt};
}

}  // namespace trevalune

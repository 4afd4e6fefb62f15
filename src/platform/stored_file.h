#pragma once
// Files the program keeps (settings, workspaces, the page's key-value stores, and later the
// provider key, artefacts and exports) are read safely and replaced whole, and are never lost.
//
// Reading opens without following a link and without waiting (a named pipe at the path would
// otherwise block), and takes only a regular file. Writing puts the new content in a temporary file
// beside the target, flushes it, optionally keeps the previous file under a second name (a hard
// link, so the target never goes missing), renames the temporary file over the target and flushes
// the folder. A stored file that cannot be used is kept aside under a new name instead of being
// overwritten by whatever replaces it. Temporary files that a killed save left behind are removed
// at the next load, only those of our own naming and of processes that are gone.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.h"
#include "support/unicode.h"

namespace trevalune::platform {

// The error text of a stored file that is there but is no regular file (a folder, a pipe, a device).
inline constexpr std::string_view kNotARegularFile = "not a regular file";

// How the previous file is kept while the new one goes in.
enum class BackupStaging {
    // A second name for the previous file: the target never goes missing. Falls back to `rename`
    // where the file system refuses the link.
    hard_link,
    // The previous file is renamed to the backup name; the target is missing until the commit.
    rename,
};

// What loading one stored file found.
template <typename T>
struct StoredLoad {
    std::optional<T> value;             // the decoded content
    std::optional<std::string> notice;  // the file existed but could not be used; for the log

    bool missing() const { return !value && !notice; }
};

// Texts put before the error of the step of a save that failed; empty ones leave the error as it is.
struct FailurePrefixes {
    std::string create{};  // the temporary file cannot be created
    std::string write{};   // writing, flushing or closing it fails
    std::string stage{};   // the previous file cannot be kept
    std::string commit{};  // the final rename fails
};

class StoredFile {
public:
    // Temporary files are ".{name}.{pid}.tmp"; no previous file is kept; new files get the usual
    // permissions (0666 less the umask).
    explicit StoredFile(std::filesystem::path path);

    // Temporary files are "{prefix}{pid}{suffix}" instead.
    StoredFile& temporary_name(std::string prefix, std::string suffix = ".tmp");
    // Keeps the previous file as `name` (in the same folder) until the new one is in place.
    StoredFile& keep_previous_as(std::string name, BackupStaging staging = BackupStaging::hard_link);
    StoredFile& failure_prefixes(FailurePrefixes prefixes);
    // The file is written with exactly these permissions, whatever the umask (0600 for a secret).
    StoredFile& permissions(mode_t mode);

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path folder() const;
    std::filesystem::path temporary_path() const;  // this process's
    std::optional<std::filesystem::path> previous_path() const;

    // The whole content; nullopt when there is no file there (nothing at the path, or a parent that
    // is not a folder). A link, a folder or another non-regular file is refused without waiting:
    // the system's error, or kNotARegularFile.
    Result<std::optional<std::string>> read() const;

    // Replaces the file whole, creating its missing folders first. On failure the file is
    // unchanged, the temporary file is gone, the folders this call created are removed again, and
    // the error is the system's text of the step that failed (with the prefixes set above).
    Result<void> replace(std::string_view bytes) const;

    // Removes temporary files of our naming whose process is gone; returns how many.
    std::size_t remove_leftover_temporaries() const;

    // Removes leftovers, then reads and decodes the file with `decode` (string_view -> Result<T>).
    // A missing file gives neither value nor notice. A file that exists but cannot be read, is not
    // UTF-8 or does not decode is kept aside before anything can replace it, and the notice says so.
    template <typename T, typename Decode>
    StoredLoad<T> load(Decode&& decode) const {
        remove_leftover_temporaries();
        auto read_result = read();
        if (!read_result) return {std::nullopt, set_aside_unusable(m_path, read_result.error_text())};
        if (!read_result->has_value()) return {};
        const std::string& text = **read_result;
        if (!is_valid_utf8(text))
            return {std::nullopt, set_aside_unusable(m_path, "stream did not contain valid UTF-8")};
        Result<T> decoded = decode(std::string_view(text));
        if (!decoded) return {std::nullopt, set_aside_unusable(m_path, decoded.error_text())};
        return {std::move(decoded).value(), std::nullopt};
    }

    // Renames `file` to "{name}.unreadable-{unix seconds}" in its folder (with "-2", "-3", ...
    // appended when that name is taken: an earlier kept file is never replaced). Returns the new path.
    static Result<std::filesystem::path> keep_aside(const std::filesystem::path& file,
                                                    std::chrono::system_clock::time_point now);

    // Keeps an unusable stored file aside (a folder is left where it is) and returns the line for
    // the diagnostic log that says why and where it went.
    static std::string set_aside_unusable(const std::filesystem::path& file, std::string_view reason);

private:
    std::filesystem::path m_path;
    std::string m_temporary_prefix;
    std::string m_temporary_suffix = ".tmp";
    std::optional<std::string> m_previous_name;
    BackupStaging m_staging = BackupStaging::hard_link;
    FailurePrefixes m_prefixes;
    std::optional<mode_t> m_permissions;
};

// Makes the renames and new names inside `directory` durable.
Result<void> sync_directory(const std::filesystem::path& directory);

}  // namespace trevalune::platform

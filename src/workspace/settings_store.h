#pragma once
// The application settings in memory, and settings.json in the application data directory: loaded
// once at set-up, replaced on every save so that a crash at any moment leaves either the old or the
// new record on disk.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/stored_file.h"
#include "support/result.h"
#include "workspace/settings_record.h"

namespace trevalune {

// `app_data_dir`/settings.json, or ./settings.json when the shell names no data directory.
std::filesystem::path settings_path(const std::optional<std::filesystem::path>& app_data_dir);

// How write_atomic keeps the previous file while the new one goes in.
using platform::BackupStaging;

// Replaces `settings_file` by `text`: writes ".settings.{pid}.tmp" in its folder and flushes it, keeps
// the existing file as "settings.json.previous", renames the temporary file over `settings_file`,
// syncs the folder and drops the backup. Errors: "Invalid settings path", the system's text of the
// temporary file's write, "Failed to stage existing settings: {error}", "Failed to commit settings:
// {error}"; after each the previous content is still in `settings_file` and the temporary file is gone.
Result<void> write_atomic(const std::filesystem::path& settings_file, std::string_view text,
                          BackupStaging staging = BackupStaging::hard_link);

// The record and its file (settings_path), named once when the store is made. One mutex around the
// record, held only to copy, replace or serialize it, never across file work.
class SettingsStore {
public:
    explicit SettingsStore(std::filesystem::path settings_file);

    const std::filesystem::path& file() const { return m_file.path(); }

    // Replaces the record by the file's, migrated, when it reads; otherwise keeps the record. When
    // settings.json is missing but a cut-short replacement left settings.json.previous, that is read
    // instead. A file that exists but cannot be used is kept aside (see platform/stored_file.h) and the
    // returned line says so, for the diagnostic log.
    std::optional<std::string> load_from_disk();

    AppSettings get() const;

    // Replaces the record, then persists it. Returns `settings`, or the error of the write; the record
    // in memory keeps the new values either way.
    Result<AppSettings> save(AppSettings settings);

    // Writes the record as it is at the moment of the call, as write_atomic does.
    Result<void> persist() const;

private:
    const platform::StoredFile m_file;
    mutable std::mutex m_mutex;
    AppSettings m_settings;
};

}  // namespace trevalune

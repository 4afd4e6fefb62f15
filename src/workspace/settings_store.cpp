/*
 * Keeps the settings record in memory and mirrors it to one file through platform::StoredFile.
 * Loading parses and migrates a local value first and takes the mutex only to install it. Saving
 * changes memory first, then turns the record into text under the mutex and writes that text after
 * releasing it.
 */
#include "workspace/settings_store.h"

namespace trevalune {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBackupName = "settings.json.previous";

// settings.json with its own names: ".settings.{pid}.tmp" and the backup beside it.
platform::StoredFile settings_file_of(fs::path file, BackupStaging staging = BackupStaging::hard_link) {
    platform::StoredFile stored(std::move(file));
    stored.temporary_name(".settings.")
        .keep_previous_as(kBackupName, staging)
        .failure_prefixes({.stage = "Failed to stage existing settings: ", .commit = "Failed to commit settings: "});
    return stored;
}

}  // namespace

fs::path settings_path(const std::optional<fs::path>& app_data_dir) {
    return app_data_dir.value_or(fs::path(".")) / "settings.json";
}

Result<void> write_atomic(const fs::path& file, std::string_view text, BackupStaging staging) {
    // A path such as "data/" names a folder, so it is refused before any file is touched.
    if (!file.has_filename()) return Error::of("Invalid settings path");
    return settings_file_of(file, staging).replace(text);
}

SettingsStore::SettingsStore(fs::path settings_file) : m_file(settings_file_of(std::move(settings_file))) {}

std::optional<std::string> SettingsStore::load_from_disk() {
    platform::StoredLoad<AppSettings> loaded = m_file.load<AppSettings>(parse_settings_file);
    if (loaded.missing()) loaded = settings_file_of(*m_file.previous_path()).load<AppSettings>(parse_settings_file);
    if (!loaded.value) return std::move(loaded.notice);
    // Migrated before the lock is taken, so other threads see either the old record or the fully
    // migrated one.
    migrate_retired_template_url(*loaded.value);
    std::lock_guard lock(m_mutex);
    m_settings = std::move(*loaded.value);
    return std::nullopt;
}

AppSettings SettingsStore::get() const {
    std::lock_guard lock(m_mutex);
    return m_settings;
}

Result<AppSettings> SettingsStore::save(AppSettings settings) {
    {
        // The inner scope must end before persist(), which locks the same non-recursive mutex;
        // holding it across that call would deadlock.
        std::lock_guard lock(m_mutex);
        m_settings = settings;
    }
    TRY(persist());
    return settings;
}

Result<void> SettingsStore::persist() const {
    if (!m_file.path().has_filename()) return Error::of("Invalid settings path");
    std::string text;
    {
        std::lock_guard lock(m_mutex);
        text = settings_file_text(m_settings);
    }
    return m_file.replace(text);
}

}  // namespace trevalune

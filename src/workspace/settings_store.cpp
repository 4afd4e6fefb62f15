#include "workspace/settings_store.h"

namespace trevalune {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBackupName = "settings.json.previous";

// settings.json with its own names: ".settings.{pid}.tmp" and the backup beside it.
platform::StoredFile settings_file(const fs::path& file, BackupStaging staging = BackupStaging::hard_link) {
    platform::StoredFile stored(file);
    stored.temporary_prefix(".settings.")
        .keep_previous_as(kBackupName, staging)
        .failure_prefixes("Failed to stage existing settings: ", "Failed to commit settings: ");
    return stored;
}

platform::StoredLoad<AppSettings> load_settings_file(const fs::path& file) {
    return settings_file(file).load<AppSettings>(parse_settings_file);
}

}  // namespace

fs::path settings_path(const std::optional<fs::path>& app_data_dir) {
    return app_data_dir.value_or(fs::path(".")) / "settings.json";
}

Result<void> write_atomic(const fs::path& file, std::string_view text, BackupStaging staging) {
    if (!file.has_filename()) return Error::of("Invalid settings path");
    return settings_file(file, staging).replace(text);
}

std::optional<std::string> SettingsStore::load_from_disk(const std::optional<fs::path>& app_data_dir) {
    const fs::path file = settings_path(app_data_dir);
    platform::StoredLoad<AppSettings> loaded = load_settings_file(file);
    if (loaded.missing()) loaded = load_settings_file(file.parent_path() / kBackupName);
    if (!loaded.value) return std::move(loaded.notice);
    migrate_retired_template_url(*loaded.value);
    std::lock_guard lock(m_mutex);
    m_settings = std::move(*loaded.value);
    return std::nullopt;
}

AppSettings SettingsStore::get() const {
    std::lock_guard lock(m_mutex);
    return m_settings;
}

Result<AppSettings> SettingsStore::save(const std::optional<fs::path>& app_data_dir, AppSettings settings) {
    {
        std::lock_guard lock(m_mutex);
        m_settings = settings;
    }
    TRY(persist(app_data_dir));
    return settings;
}

Result<void> SettingsStore::persist(const std::optional<fs::path>& app_data_dir) const {
    const fs::path file = settings_path(app_data_dir);
    std::string text;
    {
        std::lock_guard lock(m_mutex);
        text = settings_file_text(m_settings);
    }
    return write_atomic(file, text);
}

}  // namespace trevalune

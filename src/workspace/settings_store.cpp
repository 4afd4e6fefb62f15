#include "workspace/settings_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.h"
#include "workspace/atomic_file.h"

namespace trevalune {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBackupName = "settings.json.previous";

StoredLoad<AppSettings> load_settings_file(const fs::path& file) {
    return load_stored_file<AppSettings>(file, parse_settings_file);
}

}  // namespace

fs::path settings_path(const std::optional<fs::path>& app_data_dir) {
    return app_data_dir.value_or(fs::path(".")) / "settings.json";
}

Result<void> write_atomic(const fs::path& settings_file, std::string_view text, BackupStaging staging) {
    if (!settings_file.has_filename()) return Error::of("Invalid settings path");
    const fs::path folder = settings_file.has_parent_path() ? settings_file.parent_path() : fs::path(".");
    const fs::path temporary = folder / (".settings." + std::to_string(::getpid()) + ".tmp");
    const fs::path backup = folder / kBackupName;

    TRY(write_file_synced(temporary, text));

    enum class Staged { nothing, linked, renamed } staged = Staged::nothing;
    struct stat existing {};
    if (::stat(settings_file.c_str(), &existing) == 0) {
        ::unlink(backup.c_str());
        if (staging == BackupStaging::hard_link && ::link(settings_file.c_str(), backup.c_str()) == 0) {
            staged = Staged::linked;
        } else if (::rename(settings_file.c_str(), backup.c_str()) == 0) {
            staged = Staged::renamed;
        } else {
            const int failure = errno;
            ::unlink(temporary.c_str());
            return os_error_with("Failed to stage existing settings: ", failure);
        }
    }

    if (::rename(temporary.c_str(), settings_file.c_str()) != 0) {
        const int failure = errno;
        if (staged == Staged::renamed) ::rename(backup.c_str(), settings_file.c_str());
        if (staged == Staged::linked) ::unlink(backup.c_str());  // the previous file never moved
        ::unlink(temporary.c_str());
        return os_error_with("Failed to commit settings: ", failure);
    }
    // The new content is in place; a folder that cannot be synced only weakens durability across a
    // power cut, which is no reason to report the save as failed.
    (void)sync_directory(folder);
    if (staged != Staged::nothing) ::unlink(backup.c_str());
    return {};
}

std::optional<std::string> SettingsStore::load_from_disk(const std::optional<fs::path>& app_data_dir) {
    const fs::path file = settings_path(app_data_dir);
    StoredLoad<AppSettings> loaded = load_settings_file(file);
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
    TRY(create_parent_folders(file));
    std::string text;
    {
        std::lock_guard lock(m_mutex);
        text = settings_file_text(m_settings);
    }
    return write_atomic(file, text);
}

}  // namespace trevalune

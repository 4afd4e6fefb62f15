#pragma once
// The user's workspaces, held in memory for the whole run and written whole to workspaces.json in the
// application data directory after every change. Loaded once, at set-up.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stored_file.h"
#include "support/result.h"
#include "workspace/workspace_records.h"

namespace trevalune {

// `app_data_dir`/workspaces.json, or ./workspaces.json when the shell names no data directory.
// Creates nothing.
std::filesystem::path store_path(const std::optional<std::filesystem::path>& app_data_dir);

// Panes whose folder (trimmed) is empty or "." get the trimmed root as their folder, unless the root
// itself is blank or "."; every other value, `rootPath` included, is kept exactly.
WorkspaceDefinition normalize_workspace_paths(WorkspaceDefinition workspace);

// The save stamp: milliseconds since the Unix epoch as decimal text, "0" before the epoch.
std::string updated_at_text(std::chrono::system_clock::time_point now);

// The list and its file (store_path), named once when the store is made. One mutex guards the list
// and the loaded flag; each operation holds it for its whole run, file work included. Window thread
// in practice, but safe from any thread.
class WorkspaceStore {
public:
    explicit WorkspaceStore(std::filesystem::path file);

    const std::filesystem::path& file() const { return m_file.path(); }

    // Reads the file the first time it is called and never again. A missing file leaves the list
    // empty in silence. A file that exists but cannot be used is kept aside (see platform/stored_file.h) so the
    // next persist cannot overwrite it; the returned line says so, for the diagnostic log.
    std::optional<std::string> load_from_disk();

    std::vector<WorkspaceDefinition> list() const;

    // Normalizes the folders, gives a blank id a new UUID, stamps `updatedAt`, then replaces the
    // first entry with the same id in its place or appends. Returns the record as stored. Memory only.
    WorkspaceDefinition save(WorkspaceDefinition workspace);

    // Removes every entry with exactly this id; "Workspace not found: {id}" when there is none.
    // Memory only.
    Result<void> remove(std::string_view id);

    // Writes the whole list to the file through a temporary file and a rename. On failure the list in
    // memory keeps its changes, and the next successful persist writes them.
    Result<void> persist() const;

private:
    const platform::StoredFile m_file;
    mutable std::mutex m_mutex;
    std::vector<WorkspaceDefinition> m_workspaces;
    bool m_loaded = false;
};

}  // namespace trevalune

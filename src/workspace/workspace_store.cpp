/*
 * Holds the workspace list in memory behind one mutex and moves it to and from disk. Changes made
 * by save and remove reach the file only when persist is called. Loading belongs before the first
 * save, because a file with entries replaces the whole list in memory. Both loaded and saved
 * records pass through normalize_workspace_paths, so the list holds them in the same form.
 */
#include "workspace/workspace_store.h"

#include <algorithm>

#include "support/unicode.h"
#include "support/uuid.h"

namespace trevalune {
namespace {

namespace fs = std::filesystem;

// True for "", "  " and " . "; a folder written as "./" is not recognized and stays as given.
bool stands_for_root(std::string_view folder) {
    const std::string_view trimmed = trim_white_space(folder);
    return trimmed.empty() || trimmed == ".";
}

}  // namespace

fs::path store_path(const std::optional<fs::path>& app_data_dir) {
    return app_data_dir.value_or(fs::path(".")) / "workspaces.json";
}

WorkspaceDefinition normalize_workspace_paths(WorkspaceDefinition workspace) {
    const std::string_view root = trim_white_space(workspace.root_path);
    if (root.empty() || root == "." || workspace.layout.panes.empty()) return workspace;
    const std::string resolved(root);
    for (PaneDefinition& pane : workspace.layout.panes)
        if (stands_for_root(pane.cwd)) pane.cwd = resolved;
    return workspace;
}

std::string updated_at_text(std::chrono::system_clock::time_point now) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Fractions are cut off, so 1.5 ms after the epoch gives "1".
    return milliseconds <= 0 ? "0" : std::to_string(milliseconds);
}

WorkspaceStore::WorkspaceStore(fs::path file) : m_file(std::move(file)) {}

std::optional<std::string> WorkspaceStore::load_from_disk() {
    std::lock_guard lock(m_mutex);
    if (m_loaded) return std::nullopt;
    // Set before the read, so a failed read also uses up the single attempt and a later call
    // cannot replace workspaces saved since.
    m_loaded = true;
    platform::StoredLoad<std::vector<WorkspaceDefinition>> loaded =
        m_file.load<std::vector<WorkspaceDefinition>>(parse_workspace_file);
    if (loaded.value && !loaded.value->empty()) {
        m_workspaces.clear();
        for (WorkspaceDefinition& workspace : *loaded.value)
            m_workspaces.push_back(normalize_workspace_paths(std::move(workspace)));
    }
    return std::move(loaded.notice);
}

std::vector<WorkspaceDefinition> WorkspaceStore::list() const {
    std::lock_guard lock(m_mutex);
    return m_workspaces;
}

WorkspaceDefinition WorkspaceStore::save(WorkspaceDefinition workspace) {
    std::lock_guard lock(m_mutex);
    workspace = normalize_workspace_paths(std::move(workspace));
    // The id has to be settled before the search below. Two saves with blank ids then become two
    // entries, where the second would otherwise replace the first.
    if (trim_white_space(workspace.id).empty()) workspace.id = new_uuid_v4();
    workspace.updated_at = updated_at_text(std::chrono::system_clock::now());
    const auto same_id = std::find_if(m_workspaces.begin(), m_workspaces.end(),
                                      [&](const WorkspaceDefinition& entry) { return entry.id == workspace.id; });
    if (same_id != m_workspaces.end()) {
        *same_id = workspace;
    } else {
        m_workspaces.push_back(workspace);
    }
    return workspace;
}

Result<void> WorkspaceStore::remove(std::string_view id) {
    std::lock_guard lock(m_mutex);
    // More than one match can only come from a loaded file, since save replaces an entry whose id
    // is already present.
    const auto removed = std::erase_if(m_workspaces, [&](const WorkspaceDefinition& entry) { return entry.id == id; });
    if (removed == 0) return Error::of("Workspace not found: " + shortened_for_message(id));
    return {};
}

Result<void> WorkspaceStore::persist() const {
    std::lock_guard lock(m_mutex);
    return m_file.replace(workspace_file_text(m_workspaces));
}

}  // namespace trevalune

/*
 * Pairs each file command with a typed record that is decoded before the handler runs, so handlers
 * never look up JSON keys themselves. A record's keys() ties the names the page sends to its
 * members, and the command table names record and handler together.
 */
#pragma once
// The commands over project folders and the files confined to a workspace root, and their
// argument records.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "app/command_table.h"
#include "workspace/project_files.h"

namespace trevalune::commands {

struct ListDirectoryArgs {
    std::string path;
    // Optional, so the handler can pass on the absence of a limit as distinct from a limit of
    // zero.
    std::optional<std::uint64_t> limit;
    static constexpr auto keys() {
        return std::tuple{arg("path", &ListDirectoryArgs::path), arg("limit", &ListDirectoryArgs::limit)};
    }
};

// path_exists and is_valid_project_root.
struct PathArgs {
    std::string path;
    static constexpr auto keys() { return std::tuple{arg("path", &PathArgs::path)}; }
};

// The file's details sit one level down, under the single key "payload", and not beside each other
// as in WorkspaceFileArgs.
struct WriteWorkspaceFileArgs {
    WriteWorkspaceFilePayload payload;
    static constexpr auto keys() { return std::tuple{arg("payload", &WriteWorkspaceFileArgs::payload)}; }
};

// read_workspace_file and delete_workspace_file.
struct WorkspaceFileArgs {
    std::string workspace_root;
    std::string relative_path;
    // The page's "workspaceRoot" fills `workspace_root`; renaming the member leaves the page's key
    // unchanged.
    static constexpr auto keys() {
        return std::tuple{arg("workspaceRoot", &WorkspaceFileArgs::workspace_root),
                          arg("relativePath", &WorkspaceFileArgs::relative_path)};
    }
};

Result<Json> list_directory(AppHandle& app, ListDirectoryArgs args);
Result<Json> path_exists(AppHandle& app, PathArgs args);
Result<Json> is_valid_project_root(AppHandle& app, PathArgs args);
Result<Json> write_workspace_file(AppHandle& app, WriteWorkspaceFileArgs args);
Result<Json> read_workspace_file(AppHandle& app, WorkspaceFileArgs args);
Result<Json> delete_workspace_file(AppHandle& app, WorkspaceFileArgs args);

}  // namespace trevalune::commands

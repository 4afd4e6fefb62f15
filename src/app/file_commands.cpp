/*
 * Adapts the workspace file functions to commands: each handler passes its decoded record on and
 * turns the result into JSON. TRY_ASSIGN returns early on an error, which then becomes the call's
 * rejection. The `trevalune::` prefix reaches the functions that share the handlers' names.
 */
#include "app/file_commands.h"

namespace trevalune::commands {

Result<Json> list_directory(AppHandle&, ListDirectoryArgs args) {
    TRY_ASSIGN(std::vector<DirEntry> entries, trevalune::list_directory(args.path, args.limit));
    // Starts as an array so that an empty folder answers [] and not null.
    Json listing = Json::array();
    for (const DirEntry& entry : entries) listing.push_back(to_json(entry));
    return listing;
}

Result<Json> path_exists(AppHandle&, PathArgs args) { return Json(trevalune::path_exists(args.path)); }

Result<Json> is_valid_project_root(AppHandle&, PathArgs args) {
    return Json(trevalune::is_valid_project_root(args.path));
}

Result<Json> write_workspace_file(AppHandle&, WriteWorkspaceFileArgs args) {
    TRY_ASSIGN(WriteWorkspaceFileResult result, trevalune::write_workspace_file(args.payload));
    return to_json(result);
}

Result<Json> read_workspace_file(AppHandle&, WorkspaceFileArgs args) {
    TRY_ASSIGN(std::string text, trevalune::read_workspace_file(args.workspace_root, args.relative_path));
    return Json(std::move(text));
}

// The answer is the returned flag; an error rejects the call instead.
Result<Json> delete_workspace_file(AppHandle&, WorkspaceFileArgs args) {
    TRY_ASSIGN(bool deleted, trevalune::delete_workspace_file(args.workspace_root, args.relative_path));
    return Json(deleted);
}

}  // namespace trevalune::commands

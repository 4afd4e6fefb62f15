#include "app/command_handlers.h"
#include "workspace/project_files.h"

namespace trevalune::commands {

Result<Json> list_directory(AppHandle&, const CommandArgs& args) {
    TRY_ASSIGN(std::string path, args.string("path"));
    TRY_ASSIGN(std::optional<std::uint64_t> limit, args.optional_count("limit"));
    TRY_ASSIGN(std::vector<DirEntry> entries, trevalune::list_directory(path, limit));
    Json listing = Json::array();
    for (const DirEntry& entry : entries) listing.push_back(to_json(entry));
    return listing;
}

Result<Json> path_exists(AppHandle&, const CommandArgs& args) {
    TRY_ASSIGN(std::string path, args.string("path"));
    return Json(trevalune::path_exists(path));
}

Result<Json> is_valid_project_root(AppHandle&, const CommandArgs& args) {
    TRY_ASSIGN(std::string path, args.string("path"));
    return Json(trevalune::is_valid_project_root(path));
}

Result<Json> write_workspace_file(AppHandle&, const CommandArgs& args) {
    TRY_ASSIGN(WriteWorkspaceFilePayload payload, args.record<WriteWorkspaceFilePayload>("payload"));
    TRY_ASSIGN(WriteWorkspaceFileResult result, trevalune::write_workspace_file(payload));
    return to_json(result);
}

Result<Json> read_workspace_file(AppHandle&, const CommandArgs& args) {
    TRY_ASSIGN(std::string workspace_root, args.string("workspaceRoot"));
    TRY_ASSIGN(std::string relative_path, args.string("relativePath"));
    TRY_ASSIGN(std::string text, trevalune::read_workspace_file(workspace_root, relative_path));
    return Json(std::move(text));
}

Result<Json> delete_workspace_file(AppHandle&, const CommandArgs& args) {
    TRY_ASSIGN(std::string workspace_root, args.string("workspaceRoot"));
    TRY_ASSIGN(std::string relative_path, args.string("relativePath"));
    TRY_ASSIGN(bool deleted, trevalune::delete_workspace_file(workspace_root, relative_path));
    return Json(deleted);
}

}  // namespace trevalune::commands

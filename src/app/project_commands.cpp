/*
 * Each command here hands its arguments to one cli function and turns the result into JSON for the
 * page. A failed cli call leaves the handler early through TRY_ASSIGN, so the return lines see
 * successful results only. The AppHandle goes unused, as the work depends on the arguments alone.
 */
#include "app/project_commands.h"

#include "cli/package_scripts.h"
#include "cli/project_checks.h"
#include "cli/repository_actions.h"

namespace trevalune::commands {

Result<Json> package_start_command(AppHandle&, ProjectRootArgs args) {
    TRY_ASSIGN(const std::optional<std::string> command, cli::detect_package_script(args.root_path));
    // A folder with no detected script is a success that carries JSON null, not an error.
    return command ? Json(*command) : Json(nullptr);
}

Result<Json> run_workspace_stabilize_cmd(AppHandle&, ProjectRootArgs args) {
    TRY_ASSIGN(const cli::CheckResult result, cli::run_stabilize_in_dir(args.root_path, cli::StabilizeIn::project));
    return cli::to_json(result);
}

Result<Json> run_workspace_stabilize_sandbox_cmd(AppHandle&, ProjectRootArgs args) {
    TRY_ASSIGN(const cli::CheckResult result, cli::run_stabilize_in_dir(args.root_path, cli::StabilizeIn::sandbox));
    return cli::to_json(result);
}

Result<Json> run_ostrel_repo_command(AppHandle&, OstrelRepoCommandArgs args) {
    TRY_ASSIGN(std::string output, cli::run_ostrel_repo_command(args.cli_path, args.action, args.root_path,
                                                                args.repository_name, args.visibility));
    return Json(std::move(output));
}

}  // namespace trevalune::commands

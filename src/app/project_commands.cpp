#include "app/async_commands.h"
#include "app/command_handlers.h"
#include "cli/package_scripts.h"
#include "cli/project_checks.h"
#include "cli/repository_actions.h"

namespace trevalune::commands {

Result<Json> package_start_command(AppHandle&, const CommandArgs& args) {
    TRY_ASSIGN(const std::string root_path, args.string("rootPath"));
    TRY_ASSIGN(const std::optional<std::string> command, cli::detect_package_script(root_path));
    return command ? Json(*command) : Json(nullptr);
}

Result<Json> run_workspace_stabilize_cmd(AppHandle&, const CommandArgs& args) {
    TRY_ASSIGN(const std::string root_path, args.string("rootPath"));
    TRY_ASSIGN(const cli::CheckResult result, cli::run_stabilize_in_dir(root_path, /*sandbox=*/false));
    return cli::encode_json(result);
}

Result<Json> run_workspace_stabilize_sandbox_cmd(AppHandle&, const CommandArgs& args) {
    TRY_ASSIGN(const std::string root_path, args.string("rootPath"));
    TRY_ASSIGN(const cli::CheckResult result, cli::run_stabilize_in_dir(root_path, /*sandbox=*/true));
    return cli::encode_json(result);
}

Result<Json> run_ostrel_repo_command(AppHandle&, const CommandArgs& args) {
    TRY_ASSIGN(const OstrelRepoCommandArgs decoded, OstrelRepoCommandArgs::decode(args));
    TRY_ASSIGN(std::string output, cli::run_ostrel_repo_command(decoded.cli_path, decoded.action, decoded.root_path,
                                                                decoded.repository_name, decoded.visibility));
    return Json(std::move(output));
}

}  // namespace trevalune::commands

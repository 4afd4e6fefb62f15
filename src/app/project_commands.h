/*
 * Argument records name, through keys(), the JSON key for each member, and the handlers declared
 * below receive the filled record by value. The three commands that need only a folder share one
 * record. Handlers answer with JSON or an error.
 */
#pragma once
// The commands over a project folder: its start script, its checks and its repository, and their
// argument records.

#include <optional>
#include <string>
#include <tuple>

#include "app/command_table.h"

namespace trevalune::commands {

// package_start_command and the two stabilize checks.
struct ProjectRootArgs {
    std::string root_path;
    // The page's key is camel case while the member is not, so renaming either side means changing
    // this pairing.
    static constexpr auto keys() { return std::tuple{arg("rootPath", &ProjectRootArgs::root_path)}; }
};

// The optional members reach cli::run_ostrel_repo_command still optional, so what an absent one
// means is decided there, not here.
struct OstrelRepoCommandArgs {
    std::optional<std::string> cli_path;
    std::string action;
    std::string root_path;
    std::optional<std::string> repository_name;
    std::optional<std::string> visibility;
    static constexpr auto keys() {
        return std::tuple{arg("cliPath", &OstrelRepoCommandArgs::cli_path),
                          arg("action", &OstrelRepoCommandArgs::action),
                          arg("rootPath", &OstrelRepoCommandArgs::root_path),
                          arg("repositoryName", &OstrelRepoCommandArgs::repository_name),
                          arg("visibility", &OstrelRepoCommandArgs::visibility)};
    }
};

Result<Json> package_start_command(AppHandle& app, ProjectRootArgs args);
Result<Json> run_workspace_stabilize_cmd(AppHandle& app, ProjectRootArgs args);
Result<Json> run_workspace_stabilize_sandbox_cmd(AppHandle& app, ProjectRootArgs args);
Result<Json> run_ostrel_repo_command(AppHandle& app, OstrelRepoCommandArgs args);

}  // namespace trevalune::commands

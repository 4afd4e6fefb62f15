/*
 * Declares command handlers that take a call's arguments still undecoded, as CommandArgs, which
 * gives a JSON handler the shape of CommandRun and the network one that of NetworkRun. A handler
 * is not given the call's Responder: it returns the JSON to resolve with or an error whose text
 * becomes the rejection, and the dispatcher does the answering. State and services come in through
 * AppHandle, which holds the state by reference, so handlers on different threads share it.
 */
#pragma once
// The handlers of the command table, grouped by component; each group lives in its own
// app/<group>_commands.cpp.

#include "app/command_table.h"

namespace trevalune::commands {

// basic_commands.cpp
Result<Json> app_version(AppHandle& app, const CommandArgs& args);
Result<Json> platform(AppHandle& app, const CommandArgs& args);
Result<Json> default_shell(AppHandle& app, const CommandArgs& args);
Result<Json> home_directory(AppHandle& app, const CommandArgs& args);

// pty_commands.cpp
Result<Json> pty_spawn(AppHandle& app, const CommandArgs& args);
// The pty commands have window-thread rows, so each one is answered before invoke_handler returns.
Result<Json> pty_write(AppHandle& app, const CommandArgs& args);
Result<Json> pty_resize(AppHandle& app, const CommandArgs& args);
Result<Json> pty_kill(AppHandle& app, const CommandArgs& args);
Result<Json> pty_ack(AppHandle& app, const CommandArgs& args);

// file_commands.cpp
Result<Json> list_directory(AppHandle& app, const CommandArgs& args);
Result<Json> path_exists(AppHandle& app, const CommandArgs& args);
Result<Json> is_valid_project_root(AppHandle& app, const CommandArgs& args);
Result<Json> write_workspace_file(AppHandle& app, const CommandArgs& args);
Result<Json> read_workspace_file(AppHandle& app, const CommandArgs& args);
Result<Json> delete_workspace_file(AppHandle& app, const CommandArgs& args);

// workspace_commands.cpp
Result<Json> workspace_list(AppHandle& app, const CommandArgs& args);
Result<Json> workspace_save(AppHandle& app, const CommandArgs& args);
Result<Json> workspace_delete(AppHandle& app, const CommandArgs& args);
Result<Json> settings_get(AppHandle& app, const CommandArgs& args);
Result<Json> settings_save(AppHandle& app, const CommandArgs& args);

// cli_commands.cpp
Result<Json> detect_corventis_cli(AppHandle& app, const CommandArgs& args);
Result<Json> get_bundled_cli_status(AppHandle& app, const CommandArgs& args);
// Has a worker-pool row, unlike the two CLI lookups above, so its body must not count on being on
// the window thread.
Result<Json> install_bundled_cli(AppHandle& app, const CommandArgs& args);
Result<Json> run_corventis_update(AppHandle& app, const CommandArgs& args);
// Returns a NetworkStart and not JSON, so its row fills `network_run` and leaves `run` null. The
// answer comes later, through the LaterAnswer passed to that start.
Result<NetworkStart> corventis_http_proxy(AppHandle& app, const CommandArgs& args);
Result<Json> corventis_auth_status(AppHandle& app, const CommandArgs& args);
// corventis_auth_status's answer when its check does not return.
Json corventis_auth_status_fallback(std::string message);
Result<Json> corventis_auth_token(AppHandle& app, const CommandArgs& args);
Result<Json> launch_corventis_login(AppHandle& app, const CommandArgs& args);
// Runs on the worker pool, while launch_corventis_login above runs on the window thread.
Result<Json> corventis_login(AppHandle& app, const CommandArgs& args);
Result<Json> corventis_logout(AppHandle& app, const CommandArgs& args);

// provider_commands.cpp
Result<Json> get_byok_status(AppHandle& app, const CommandArgs& args);
Result<Json> set_byok_config(AppHandle& app, const CommandArgs& args);

// project_commands.cpp
Result<Json> package_start_command(AppHandle& app, const CommandArgs& args);
Result<Json> run_workspace_stabilize_cmd(AppHandle& app, const CommandArgs& args);
Result<Json> run_workspace_stabilize_sandbox_cmd(AppHandle& app, const CommandArgs& args);
// The one project command on the worker pool: if its work throws, the page gets "Ostrel repository
// task failed: " followed by the failure's description.
Result<Json> run_ostrel_repo_command(AppHandle& app, const CommandArgs& args);

// diagnostics_export.cpp
Result<Json> export_diagnostics(AppHandle& app, const CommandArgs& args);

// update_commands.cpp
Result<Json> check_trevalune_update(AppHandle& app, const CommandArgs& args);
Result<Json> download_trevalune_update(AppHandle& app, const CommandArgs& args);
Result<Json> install_trevalune_update(AppHandle& app, const CommandArgs& args);

}  // namespace trevalune::commands

#include "app/command_table.h"

#include "app/command_handlers.h"

namespace trevalune {

std::span<const CommandRow> command_table() {
    using enum RunsOn;
    // A handler of nullptr marks a command whose work is not part of this build yet.
    static constexpr CommandRow kRows[] = {
        {"pty_spawn", window_thread, commands::pty_spawn},
        {"pty_write", window_thread, commands::pty_write},
        {"pty_resize", window_thread, commands::pty_resize},
        {"pty_kill", window_thread, commands::pty_kill},
        {"pty_ack", window_thread, commands::pty_ack},
        {"workspace_list", window_thread, commands::workspace_list},
        {"workspace_save", window_thread, commands::workspace_save},
        {"workspace_delete", window_thread, commands::workspace_delete},
        {"settings_get", window_thread, commands::settings_get},
        {"settings_save", window_thread, commands::settings_save},
        {"detect_corventis_cli", window_thread, commands::detect_corventis_cli},
        {"get_bundled_cli_status", window_thread, commands::get_bundled_cli_status},
        {"install_bundled_cli", worker_pool, commands::install_bundled_cli, {"Bundled CLI install task failed: "}},
        {"run_corventis_update", worker_pool, commands::run_corventis_update, {"Update task failed to complete: "}},
        {"run_ostrel_repo_command",
         worker_pool,
         commands::run_ostrel_repo_command,
         {"Ostrel repository task failed: "}},
        {"launch_corventis_login", window_thread, commands::launch_corventis_login},
        {"corventis_login", worker_pool, commands::corventis_login, {"Login task failed to complete: "}},
        {"corventis_logout", worker_pool, commands::corventis_logout, {"Logout task failed to complete: "}},
        {"default_shell", window_thread, commands::default_shell},
        {"home_directory", window_thread, commands::home_directory},
        {"list_directory", window_thread, commands::list_directory},
        {"path_exists", window_thread, commands::path_exists},
        {"is_valid_project_root", window_thread, commands::is_valid_project_root},
        {"corventis_auth_status",
         worker_pool,
         commands::corventis_auth_status,
         {"Auth check task failed to complete: ", commands::corventis_auth_status_fallback}},
        {"corventis_auth_token", window_thread, commands::corventis_auth_token},
        {"corventis_http_proxy",
         worker_pool,
         nullptr,
         {"HTTP proxy task failed to complete: "},
         commands::corventis_http_proxy},
        {"package_start_command", window_thread, commands::package_start_command},
        {"run_workspace_stabilize_cmd", window_thread, commands::run_workspace_stabilize_cmd},
        {"run_workspace_stabilize_sandbox_cmd", window_thread, commands::run_workspace_stabilize_sandbox_cmd},
        {"write_workspace_file", window_thread, commands::write_workspace_file},
        {"read_workspace_file", window_thread, commands::read_workspace_file},
        {"delete_workspace_file", window_thread, commands::delete_workspace_file},
        {"app_version", window_thread, commands::app_version},
        {"check_trevalune_update", window_thread, commands::check_trevalune_update},
        {"download_trevalune_update", window_thread, commands::download_trevalune_update},
        {"install_trevalune_update", window_thread, commands::install_trevalune_update},
        {"export_diagnostics", window_thread, commands::export_diagnostics},
        {"get_byok_status", worker_pool, commands::get_byok_status, {"BYOK status task failed to complete: "}},
        {"set_byok_config", worker_pool, commands::set_byok_config, {"BYOK save task failed to complete: "}},
        {"platform", window_thread, commands::platform},
    };
    return kRows;
}

}  // namespace trevalune

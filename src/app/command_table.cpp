#include "app/command_table.h"

#include "app/command_handlers.h"

namespace trevalune {

std::span<const CommandRow> command_table() {
    using enum RunsOn;
    // A handler of nullptr marks a command whose work is not part of this build yet.
    static constexpr CommandRow kRows[] = {
        {"pty_spawn", window_thread, nullptr},
        {"pty_write", window_thread, nullptr},
        {"pty_resize", window_thread, nullptr},
        {"pty_kill", window_thread, nullptr},
        {"workspace_list", window_thread, nullptr},
        {"workspace_save", window_thread, nullptr},
        {"workspace_delete", window_thread, nullptr},
        {"settings_get", window_thread, nullptr},
        {"settings_save", window_thread, nullptr},
        {"detect_corventis_cli", window_thread, nullptr},
        {"get_bundled_cli_status", window_thread, nullptr},
        {"install_bundled_cli", worker_pool, nullptr},
        {"run_corventis_update", worker_pool, nullptr},
        {"run_ostrel_repo_command", worker_pool, nullptr},
        {"launch_corventis_login", window_thread, nullptr},
        {"corventis_login", worker_pool, nullptr},
        {"corventis_logout", worker_pool, nullptr},
        {"default_shell", window_thread, commands::default_shell},
        {"home_directory", window_thread, commands::home_directory},
        {"list_directory", window_thread, nullptr},
        {"path_exists", window_thread, nullptr},
        {"is_valid_project_root", window_thread, nullptr},
        {"corventis_auth_status", worker_pool, nullptr},
        {"corventis_auth_token", window_thread, nullptr},
        {"corventis_http_proxy", worker_pool, nullptr},
        {"package_start_command", window_thread, nullptr},
        {"run_workspace_stabilize_cmd", window_thread, nullptr},
        {"run_workspace_stabilize_sandbox_cmd", window_thread, nullptr},
        {"write_workspace_file", window_thread, nullptr},
        {"read_workspace_file", window_thread, nullptr},
        {"delete_workspace_file", window_thread, nullptr},
        {"app_version", window_thread, commands::app_version},
        {"check_trevalune_update", window_thread, nullptr},
        {"download_trevalune_update", window_thread, nullptr},
        {"install_trevalune_update", window_thread, nullptr},
        {"export_diagnostics", window_thread, nullptr},
        {"get_byok_status", worker_pool, nullptr},
        {"set_byok_config", worker_pool, nullptr},
        {"platform", window_thread, commands::platform},
    };
    return kRows;
}

}  // namespace trevalune

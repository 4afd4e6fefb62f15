/*
 * Builds the program's whole command table at compile time and hands it out as a fixed-size span.
 * Each row ties the name the page sends to an argument record, a handler and the thread it runs
 * on; the templates in the header turn record and handler into one plain function pointer that
 * decodes first and then calls. Two compile-time checks guard the table: names must be distinct,
 * and the row count must equal kCommandCount. Being constant data, it needs no start-up order and
 * no locking when read from several threads.
 */
#include "app/command_table.h"

#include "app/basic_commands.h"
#include "app/cli_commands.h"
#include "app/diagnostics_export.h"
#include "app/file_commands.h"
#include "app/project_commands.h"
#include "app/provider_commands.h"
#include "app/pty_commands.h"
#include "app/update_commands.h"
#include "app/workspace_commands.h"

namespace trevalune {
namespace commands {
namespace {

using enum RunsOn;

// Rows marked worker_pool also carry the text for work that ends without returning: a
// corventis_login that throws is rejected with "Login task failed to complete: " and the
// description. corventis_auth_status adds a fallback, so the same failure resolves with a record
// instead. Window-thread rows leave this out because their failures are caught and answered on the
// spot. The compiler checks that a handler accepts the row's record, but not that the name fits
// the handler: path_exists and is_valid_project_root share PathArgs, so swapping their names would
// still compile.
constexpr CommandRow kRows[] = {
    command<PtySpawnArgs, pty_spawn>("pty_spawn", window_thread),
    command<PtyWriteArgs, pty_write>("pty_write", window_thread),
    command<PtyResizeArgs, pty_resize>("pty_resize", window_thread),
    command<PtyKillArgs, pty_kill>("pty_kill", window_thread),
    command<PtyAckArgs, pty_ack>("pty_ack", window_thread),
    command<NoArgs, workspace_list>("workspace_list", window_thread),
    command<WorkspaceSaveArgs, workspace_save>("workspace_save", window_thread),
    command<WorkspaceDeleteArgs, workspace_delete>("workspace_delete", window_thread),
    command<NoArgs, settings_get>("settings_get", window_thread),
    command<SettingsSaveArgs, settings_save>("settings_save", window_thread),
    command<NoArgs, detect_corventis_cli>("detect_corventis_cli", window_thread),
    command<NoArgs, get_bundled_cli_status>("get_bundled_cli_status", window_thread),
    command<NoArgs, install_bundled_cli>("install_bundled_cli", worker_pool, {"Bundled CLI install task failed: "}),
    command<CliPathArgs, run_corventis_update>("run_corventis_update", worker_pool,
                                               {"Update task failed to complete: "}),
    command<OstrelRepoCommandArgs, run_ostrel_repo_command>("run_ostrel_repo_command", worker_pool,
                                                            {"Ostrel repository task failed: "}),
    command<CliPathArgs, launch_corventis_login>("launch_corventis_login", window_thread),
    command<CorventisLoginArgs, corventis_login>("corventis_login", worker_pool, {"Login task failed to complete: "}),
    command<CliPathArgs, corventis_logout>("corventis_logout", worker_pool, {"Logout task failed to complete: "}),
    command<NoArgs, default_shell>("default_shell", window_thread),
    command<NoArgs, home_directory>("home_directory", window_thread),
    command<ListDirectoryArgs, list_directory>("list_directory", window_thread),
    command<PathArgs, path_exists>("path_exists", window_thread),
    command<PathArgs, is_valid_project_root>("is_valid_project_root", window_thread),
    command<CorventisAuthStatusArgs, corventis_auth_status>(
        "corventis_auth_status", worker_pool, {"Auth check task failed to complete: ", corventis_auth_status_fallback}),
    command<NoArgs, corventis_auth_token>("corventis_auth_token", window_thread),
    network_command<CorventisHttpProxyArgs, corventis_http_proxy>("corventis_http_proxy",
                                                                  {"HTTP proxy task failed to complete: "}),
    command<ProjectRootArgs, package_start_command>("package_start_command", window_thread),
    command<ProjectRootArgs, run_workspace_stabilize_cmd>("run_workspace_stabilize_cmd", window_thread),
    command<ProjectRootArgs, run_workspace_stabilize_sandbox_cmd>("run_workspace_stabilize_sandbox_cmd", window_thread),
    command<WriteWorkspaceFileArgs, write_workspace_file>("write_workspace_file", window_thread),
    command<WorkspaceFileArgs, read_workspace_file>("read_workspace_file", window_thread),
    command<WorkspaceFileArgs, delete_workspace_file>("delete_workspace_file", window_thread),
    command<NoArgs, app_version>("app_version", window_thread),
    command<NoArgs, check_trevalune_update>("check_trevalune_update", window_thread),
    command<DownloadUpdateArgs, download_trevalune_update>("download_trevalune_update", window_thread),
    command<InstallUpdateArgs, install_trevalune_update>("install_trevalune_update", window_thread),
    command<NoArgs, export_diagnostics>("export_diagnostics", window_thread),
    command<NoArgs, get_byok_status>("get_byok_status", worker_pool, {"BYOK status task failed to complete: "}),
    command<SetByokConfigArgs, set_byok_config>("set_byok_config", worker_pool,
                                                {"BYOK save task failed to complete: "}),
    command<NoArgs, platform>("platform", window_thread),
};

// Compares each pair once by starting `j` after `i`; for 40 rows that is 780 comparisons, all done
// by the compiler. An empty or one-row table counts as distinct.
constexpr bool names_are_distinct(std::span<const CommandRow> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            if (rows[i].name == rows[j].name) return false;
    return true;
}
// The lookup stops at the first built row with a matching name, so a second row of the same name
// would never be reached. This turns such a slip into a build error.
static_assert(names_are_distinct(kRows), "one row per command");

}  // namespace
}  // namespace commands

// The array converts to the span only if it has exactly kCommandCount elements, so adding or
// removing a row without changing that constant does not compile. The span points at static data
// and stays valid for the whole run.
std::span<const CommandRow, kCommandCount> command_table() { return commands::kRows; }

}  // namespace trevalune

/*
 * Forwards the page's update requests to the updater: check, then download, which answers with a
 * path, then install from a path. The first two answer with JSON, while a successful install ends
 * the process.
 */
#include "app/update_commands.h"

#include "app/diag_log.h"
#include "platform/own_process.h"
#include "updater/installer_launch.h"
#include "updater/update_check.h"
#include "updater/update_download.h"

namespace trevalune::commands {

Result<Json> check_trevalune_update(AppHandle&, NoArgs) {
    TRY_ASSIGN(updater::TrevaluneUpdateInfo info, updater::check_for_update());
    return updater::to_json(info);
}

Result<Json> download_trevalune_update(AppHandle&, DownloadUpdateArgs args) {
    TRY_ASSIGN(std::string path, updater::download_update(args.url, args.sha256, args.signature_url));
    return Json(std::move(path));
}

// On success the program ends here and the call stays unanswered.
Result<Json> install_trevalune_update(AppHandle&, InstallUpdateArgs args) {
    TRY(updater::launch_installer_and_exit(args.path, [] {
        diag_log("Update installer started; exiting");
        platform::end_process_now(0);
    }));
    // Launch failures already returned through TRY, so this line is reached only when the launch
    // reported success yet came back.
    return Error::of("Failed to launch installer: the program did not end");
}

}  // namespace trevalune::commands

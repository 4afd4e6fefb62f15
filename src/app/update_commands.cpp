#include "app/command_handlers.h"
#include "app/diag_log.h"
#include "platform/own_process.h"
#include "updater/installer_launch.h"
#include "updater/update_check.h"
#include "updater/update_download.h"

namespace trevalune::commands {

Result<Json> check_trevalune_update(AppHandle&, const CommandArgs&) {
    TRY_ASSIGN(updater::TrevaluneUpdateInfo info, updater::check_for_update());
    return info.to_json();
}

Result<Json> download_trevalune_update(AppHandle&, const CommandArgs& args) {
    TRY_ASSIGN(std::string url, args.string("url"));
    TRY_ASSIGN(std::string sha256, args.string("sha256"));
    TRY_ASSIGN(std::string signature_url, args.string("signatureUrl"));
    TRY_ASSIGN(std::string path, updater::download_update(url, sha256, signature_url));
    return Json(std::move(path));
}

// On success the program ends here and the call stays unanswered.
Result<Json> install_trevalune_update(AppHandle&, const CommandArgs& args) {
    TRY_ASSIGN(std::string path, args.string("path"));
    TRY(updater::launch_installer_and_exit(path, [] {
        diag_log("Update installer started; exiting");
        platform::end_process_now(0);
    }));
    return Error::of("Failed to launch installer: the program did not end");
}

}  // namespace trevalune::commands

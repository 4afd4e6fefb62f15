/*
 * Reads and saves the model provider settings through the cli functions, answering both commands
 * with the resulting status as JSON.
 */
#include "app/provider_commands.h"

#include "app/diag_log.h"
#include "cli/provider_config.h"

namespace trevalune::commands {

Result<Json> get_byok_status(AppHandle&, NoArgs) {
    TRY_ASSIGN(const cli::ByokStatus status, cli::byok_status());
    return cli::to_json(status);
}

Result<Json> set_byok_config(AppHandle&, SetByokConfigArgs args) {
    TRY_ASSIGN(cli::ByokSave saved, cli::save_byok_config(args.api_key, args.base_url, args.model, args.clear_api_key));
    // A successful save may carry a notice; it goes to the log only.
    if (saved.notice) diag_log(*saved.notice);
    return cli::to_json(saved.status);
}

}  // namespace trevalune::commands

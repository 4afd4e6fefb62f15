#include "app/async_commands.h"
#include "app/command_handlers.h"
#include "app/diag_log.h"
#include "cli/provider_config.h"

namespace trevalune::commands {

Result<Json> get_byok_status(AppHandle&, const CommandArgs&) {
    TRY_ASSIGN(const cli::ByokStatus status, cli::byok_status());
    return cli::encode_json(status);
}

Result<Json> set_byok_config(AppHandle&, const CommandArgs& args) {
    TRY_ASSIGN(SetByokConfigArgs decoded, SetByokConfigArgs::decode(args));
    TRY_ASSIGN(cli::ByokSave saved,
               cli::save_byok_config(decoded.api_key, decoded.base_url, decoded.model, decoded.clear_api_key));
    if (saved.notice) diag_log(*saved.notice);
    return cli::encode_json(saved.status);
}

}  // namespace trevalune::commands

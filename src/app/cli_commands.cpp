#include "app/async_commands.h"
#include "app/command_handlers.h"
#include "cli/http_proxy.h"

namespace trevalune::commands {

Result<Json> corventis_http_proxy(AppHandle&, const CommandArgs& args) {
    TRY_ASSIGN(CorventisHttpProxyArgs decoded, CorventisHttpProxyArgs::decode(args));
    TRY_ASSIGN(cli::CorventisHttpResponse response,
               cli::corventis_http_request(decoded.method, decoded.url, decoded.token, decoded.body));
    return response.to_json();
}

}  // namespace trevalune::commands

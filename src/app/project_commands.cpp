#include "app/command_handlers.h"
#include "cli/package_scripts.h"

namespace trevalune::commands {

Result<Json> package_start_command(AppHandle&, const CommandArgs& args) {
    TRY_ASSIGN(const std::string root_path, args.string("rootPath"));
    TRY_ASSIGN(const std::optional<std::string> command, cli::detect_package_script(root_path));
    return command ? Json(*command) : Json(nullptr);
}

}  // namespace trevalune::commands

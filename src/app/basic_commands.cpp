#include "app/app_info.h"
#include "app/command_handlers.h"
#include "platform/user_folders.h"
#include "support/unicode.h"

namespace trevalune::commands {

Result<Json> app_version(AppHandle&, const CommandArgs&) { return Json(kAppVersion); }

// The page picks its line endings, clear command and quoting from this answer.
Result<Json> platform(AppHandle&, const CommandArgs&) { return Json("linux"); }

Result<Json> default_shell(AppHandle&, const CommandArgs&) { return Json(platform::default_shell()); }

Result<Json> home_directory(AppHandle&, const CommandArgs&) {
    const auto home = platform::home_directory();
    if (!home) return Error::of("Could not resolve home directory");
    return Json(utf8_lossy(home->string()));
}

}  // namespace trevalune::commands

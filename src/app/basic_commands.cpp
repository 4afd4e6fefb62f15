#include "app/basic_commands.h"

#include "app/app_info.h"
#include "platform/user_folders.h"
#include "support/unicode.h"

namespace trevalune::commands {

Result<Json> app_version(AppHandle&, NoArgs) { return Json(kAppVersion); }

// The page picks its line endings, clear command and quoting from this answer.
Result<Json> platform(AppHandle&, NoArgs) { return Json("linux"); }

Result<Json> default_shell(AppHandle&, NoArgs) { return Json(platform::default_shell()); }

Result<Json> home_directory(AppHandle&, NoArgs) {
    const auto home = platform::home_directory();
    if (!home) return Error::of("Could not resolve home directory");
    return Json(utf8_lossy(home->string()));
}

}  // namespace trevalune::commands

#pragma once
// Which npm script of a project's package.json starts its development server, and which one
// checks it. Only "scripts" is looked at, and only when it is an object; a script is there when its
// key is, whatever its value.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace trevalune::cli {

// The command for the first of "dev", "start", "serve", "preview" in the package.json of the
// trimmed `root`: "npm start" for "start", "npm run {key}" for the others. Nothing when the file
// cannot be read or names none; "Invalid package.json: {}" when it is no JSON.
Result<std::optional<std::string>> detect_package_script(std::string_view root);

// The first of "lint", "typecheck", "check", "build" in the package.json of `directory`.
Result<std::optional<std::string>> find_check_script(const std::filesystem::path& directory);

}  // namespace trevalune::cli

/*
 * Picks one npm script out of a project's package.json by a fixed order of preference. Both public
 * functions go through first_script, which reads the file, parses it and tests the given keys one
 * after another; detect_package_script then turns the name into a command line, while
 * find_check_script hands back the bare name. An unreadable file, a value of the wrong kind and an
 * absent key all end as an empty result, and text that does not parse ends as an error.
 */
#include "cli/package_scripts.h"

#include <initializer_list>

#include "platform/outside_file.h"
#include "support/json.h"
#include "support/unicode.h"

namespace trevalune::cli {
namespace fs = std::filesystem;

namespace {

// The text of `directory`/package.json; nothing when it is missing, no regular file (never waiting
// on a pipe planted there) or not UTF-8.
std::optional<std::string> read_package_json(const fs::path& directory) {
    auto file = platform::read_outside_file(directory / "package.json");
    if (!file || !is_valid_utf8(file->bytes)) return std::nullopt;
    // The bytes are a member behind `file`, not a local variable, so without the move the return
    // would copy the whole text.
    return std::move(file->bytes);
}

// The first of `keys` present in the file's "scripts" object.
Result<std::optional<std::string>> first_script(const fs::path& directory, std::initializer_list<const char*> keys) {
    const auto text = read_package_json(directory);
    if (!text) return std::optional<std::string>{};
    const JsonReading reading = read_json(*text, {});
    if (reading.error) return Error::of("Invalid package.json: " + reading.error->text);
    const Json& package = reading.value;
    if (!package.is_object()) return std::optional<std::string>{};
    const auto scripts = package.find("scripts");
    if (scripts == package.end() || !scripts->is_object()) return std::optional<std::string>{};
    // The caller's order decides, not the file's: with "start" and "dev" both present,
    // detect_package_script gets "dev".
    for (const char* key : keys)
        if (scripts->contains(key)) return std::optional<std::string>{key};
    return std::optional<std::string>{};
}

}  // namespace

Result<std::optional<std::string>> detect_package_script(std::string_view root) {
    TRY_ASSIGN(const auto script,
               first_script(fs::path(std::string(trim_white_space(root))), {"dev", "start", "serve", "preview"}));
    if (!script) return std::optional<std::string>{};
    if (*script == "start") return std::optional<std::string>{"npm start"};
    return std::optional<std::string>{"npm run " + *script};
}

Result<std::optional<std::string>> find_check_script(const fs::path& directory) {
    return first_script(directory, {"lint", "typecheck", "check", "build"});
}

}  // namespace trevalune::cli

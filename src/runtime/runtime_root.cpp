/*
 * Chooses the per-user directory that holds the runtime data, creates it, and returns its resolved
 * path once it proves private and outside the temp directory. Candidates come from the
 * environment, the data home or the home directory; the chosen one is tested as text, created,
 * checked for type, owner and mode, resolved, and tested again. Nothing is cached here, so each
 * call repeats the checks, including the call made for the log path.
 */
#include "runtime/runtime_root.h"

#include <sys/stat.h>

#include <system_error>

#include "platform/file_status.h"
#include "platform/own_process.h"
#include "platform/user_folders.h"
#include "support/os_error.h"
#include "support/unicode.h"

namespace trevalune::runtime {
namespace fs = std::filesystem;

namespace {

// The first source that answers is final: when its path fails a later check, runtime_root()
// returns the error and does not try the next. A variable set to an empty string counts as unset.
std::optional<fs::path> choose_candidate() {
    if (auto root = platform::environment_variable("CORVENTIS_TREVALUNE_RUNTIME_ROOT"); root && !root->empty())
        return fs::path(*root);
    if (auto base = platform::data_home()) return *base / "Corventis" / "Trevalune" / "runtime";
    if (auto home = platform::home_directory()) return *home / ".corventis" / "trevalune-runtime";
    return std::nullopt;
}

// The path rebuilt from its components (repeated and trailing separators and "." dropped),
// lower-cased by full case rules.
std::string comparable_text(const fs::path& path) {
    // For example, "/tmp//X/./" becomes "/tmp/x". A ".." part is kept as it stands.
    fs::path rebuilt;
    for (const fs::path& part : path) {
        if (part.empty() || part == ".") continue;
        rebuilt /= part;
    }
    return to_lower_full(utf8_lossy(rebuilt.string()));
}

bool inside_temp_directory(const fs::path& candidate, const fs::path& temp) {
    const std::string c = comparable_text(candidate);
    const std::string t = comparable_text(temp);
    if (c == t) return true;
    // The match must end at a separator: with "/tmp", "/tmp/run" is inside and "/tmpfiles" is not.
    // A rebuilt path ends in a slash when it is the root alone, which the ends_with test covers.
    return c.size() > t.size() && c.starts_with(t) && (t.ends_with('/') || c[t.size()] == '/');
}

Error os_error_of(const char* sentence, const std::error_code& code) { return os_error_with(sentence, code.value()); }

}  // namespace

Result<fs::path> runtime_root() {
    const std::optional<fs::path> candidate = choose_candidate();
    if (!candidate) return Error::of("No private per-user Trevalune runtime directory is available");
    const fs::path& root = *candidate;
    if (!root.is_absolute()) return Error::of("Trevalune runtime root must be an absolute per-user path");

    const fs::path temp = platform::temp_directory();
    constexpr const char* kTempText = "Trevalune runtime root cannot be the shared operating-system temp directory";
    // Tested before the directory is created, so a path refused here leaves nothing behind in the
    // temp directory.
    if (inside_temp_directory(root, temp)) return Error::of(kTempText);

    std::error_code code;
    fs::create_directories(root, code);
    if (code) return os_error_of("Could not create Trevalune runtime root: ", code);

    const auto status = platform::path_status(root, platform::Links::no_follow);
    if (!status) return Error::of("Could not inspect Trevalune runtime root: " + status.error_text());
    const struct stat& info = *status;
    if (!S_ISDIR(info.st_mode)) return Error::of("Trevalune runtime root must be a real directory, not a link");
    // Private means ours alone: another user's directory, or one that others may write to, could
    // be swapped or filled under us.
    if (info.st_uid != platform::effective_user_id() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Error::of(
            "Trevalune runtime root must be owned by the current user and not writable by group or others");

    fs::path canonical = fs::canonical(root, code);
    if (code) return os_error_of("Could not resolve Trevalune runtime root: ", code);
    // The text test again on the resolved path: a link above the root could lead into the temp dir.
    std::error_code temp_code;
    const fs::path canonical_temp = fs::weakly_canonical(temp, temp_code);
    // If the temp directory cannot be resolved, the resolved root is compared with its unresolved
    // name alone.
    if (inside_temp_directory(canonical, temp) || (!temp_code && inside_temp_directory(canonical, canonical_temp)))
        return Error::of(kTempText);
    return canonical;
}

Result<fs::path> diagnostic_log_path() {
    TRY_ASSIGN(fs::path root, runtime_root());
    const fs::path logs = root / "logs";
    std::error_code code;
    fs::create_directories(logs, code);
    if (code) return os_error_of("Could not create Trevalune log directory: ", code);
    return logs / "trevalune.log";
}

}  // namespace trevalune::runtime

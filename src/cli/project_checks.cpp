#include "cli/project_checks.h"

#include <sys/stat.h>

#include <optional>

#include "cli/package_scripts.h"
#include "cli/sandbox_copy.h"
#include "cli/supervised_runner.h"
#include "platform/canonical_path.h"
#include "platform/file_status.h"
#include "runtime/disk_accounting.h"
#include "runtime/managed_dir.h"
#include "support/os_error.h"
#include "support/unicode.h"

namespace trevalune::cli {
namespace fs = std::filesystem;

namespace {

Result<CheckResult> run_check_script(const fs::path& directory, std::string_view prefix,
                                     std::optional<StorageGuard> guard) {
    TRY_ASSIGN(const std::optional<std::string> script,
               find_check_script(fs::path(std::string(trim_white_space(utf8_lossy(directory.string()))))));
    if (!script) return CheckResult{true, "No lint/typecheck script in package.json \xe2\x80\x94 skipped"};
    ProcessCommand command{"npm", {"run", *script}, {}, directory.string()};
    TRY_ASSIGN(const CommandOutcome outcome,
               run_command_status_with_timeout_and_storage(command, kCheckTimeoutSecs, std::move(guard)));
    return CheckResult{outcome.success, std::string(prefix) + "$ npm run " + *script + "\n" + outcome.output};
}

// The growth guard on the run directory. Its baseline is counted rather than walked: the run
// directory holds the lease and the workspace folder beside what the copy made, and the copy counted
// that as it made it. A count the walk would refuse (too many entries), or a lease that cannot be
// looked at, leaves the baseline to the walk, which then gives its own answer.
StorageGuard sandbox_guard(const runtime::ManagedDir& run, const SandboxCopyUsage& copied) {
    StorageGuard guard{run.path(), kSandboxGrowthBytes};
    const auto lease = platform::path_status(run.path() / runtime::kRunLeaseName, platform::Links::no_follow);
    if (lease && S_ISREG(lease->st_mode) && copied.entries + 2 <= runtime::kUsageEntryLimit)
        guard.usage_now = runtime::saturating_add(static_cast<std::uint64_t>(lease->st_size), copied.bytes);
    return guard;
}

}  // namespace

Json to_json(const CheckResult& result) {
    Json json = Json::object();
    json["output"] = result.output;
    json["success"] = result.success;
    return json;
}

Result<CheckResult> run_stabilize_in_dir(std::string_view root, StabilizeIn where) {
    const std::string trimmed(trim_white_space(root));
    if (trimmed.empty()) return Error::of("Workspace root is empty");
    if (where == StabilizeIn::project) return run_check_script(trimmed, "", std::nullopt);

    auto canonical = platform::canonical_path(trimmed);
    if (!canonical) return Error::of("Workspace cannot be resolved: " + canonical.error_text());
    TRY_ASSIGN(const struct stat info, platform::path_status(*canonical, platform::Links::no_follow));
    // Canonical already, so never a link itself: a root given as a link is copied from its target.
    if (!S_ISDIR(info.st_mode)) return Error::of("Workspace root must be a real directory");
    TRY_ASSIGN(const runtime::ManagedDir run,
               runtime::ManagedDir::allocate_with_reservation("stabilize", runtime::kStabilizeRunReservation));
    // The copy and the script live one level down, out of reach of the lease.
    TRY_ASSIGN(const fs::path workspace, run.create_subfolder("workspace"));
    SandboxCopyUsage copied;
    TRY(copy_sandbox_tree(*canonical, workspace, &copied));
    return run_check_script(workspace, "[sandbox] ", sandbox_guard(run, copied));
}

}  // namespace trevalune::cli

/*
 * Reports how the installed CLI compares with the shipped release, installs that release through
 * npm, and runs the CLI's own update. An install goes from a private copy to its digest, then to
 * npm, then to fresh detection, and nothing is started before the digest matches. Install and
 * update both look at the command's outcome first and at detect_best_cli afterwards, because a
 * command that ends well does not prove which CLI is found.
 */
#include "cli/bundled_cli.h"

#include <algorithm>
#include <system_error>

#include "cli/cli_discovery.h"
#include "cli/cli_wrapper.h"
#include "cli/supervised_runner.h"
#include "platform/environment.h"
#include "platform/exec_search.h"
#include "platform/file_digest.h"
#include "platform/user_folders.h"
#include "runtime/managed_dir.h"
#include "support/os_error.h"
#include "support/unicode.h"

namespace trevalune::cli {

Json to_json(const BundledCliStatus& status) {
    Json record = Json::object();
    record["version"] = status.version;
    record["available"] = status.available;
    record["installed"] = status.installed;
    record["installedVersion"] = json_or_null(status.installed_version);
    record["installedPath"] = json_or_null(status.installed_path);
    record["current"] = status.current;
    record["packagePath"] = json_or_null(status.package_path);
    return record;
}

BundledCliStatus bundled_cli_status(const std::optional<std::filesystem::path>& package) {
    BundledCliStatus status;
    if (const auto detected = detect_best_cli()) {
        status.installed = true;
        status.installed_version = detected->version;
        status.installed_path = detected->path;
        // Compares text, not order: a detected "1.13.39" is current, while a newer "1.14.0" is
        // not.
        status.current = detected->version == kBundledCliVersion;
    }
    if (package) {
        // The path is reported even when no file is there, so available false with a packagePath
        // means that a package was expected but not found.
        status.available = names_regular_file(*package);
        status.package_path = utf8_lossy(package->string());
    }
    return status;
}

Result<std::string> install_bundled_cli(const std::filesystem::path& package, std::string_view expected_digest) {
    if (!names_regular_file(package)) return Error::of("Bundled Corventis CLI package was not found.");

    // npm is handed a private copy, and the copy is what gets hashed: the file beside the
    // executable may change between the check and the install, the copy cannot.
    TRY_ASSIGN(const runtime::ManagedDir staging,
               runtime::ManagedDir::allocate_with_reservation("install", runtime::kProcessRunReservation));
    // staging is a local of the whole function, so the lease on this folder still holds while npm
    // reads the copy.
    TRY_ASSIGN(const std::filesystem::path folder, staging.create_subfolder("package"));
    const std::filesystem::path copy = folder / package.filename();
    std::error_code copy_error;
    std::filesystem::copy_file(package, copy, copy_error);
    if (copy_error) return os_error(copy_error.value());
    TRY_ASSIGN(const std::string digest, platform::sha256_file_hex(copy));
    if (ascii_lower(digest) != ascii_lower(expected_digest))
        return Error::of("Bundled CLI checksum mismatch (expected " + std::string(expected_digest) + ", got " + digest +
                         ")");

    if (!platform::find_on_path("npm", platform::program_search_path()))
        return Error::of("Node.js/npm is required to install the bundled CLI.");
    const auto home = platform::home_directory();
    if (!home) return Error::of("Could not resolve home directory");

    // npm's per-user prefix puts the CLI at $HOME/.local/bin/corventis, where detection looks first.
    ProcessCommand npm{"npm", {"install", "--global", "--prefix", (*home / ".local").string(), copy.string()}, {}, {}};
    TRY_ASSIGN(const CommandOutcome installed,
               run_command_status_with_timeout_and_storage(npm, kInstallTimeoutSecs, {}));
    // TRY_ASSIGN has handled a run without an outcome; this handles npm running and failing, and
    // its output becomes the error text.
    if (!installed.success) return Error::of(installed.output);

    const auto detected = detect_best_cli();
    if (!detected) return Error::of("npm completed, but Trevalune could not execute any Corventis CLI installation");
    // Detection takes the greatest version among all copies, so with a 1.14.0 elsewhere on PATH
    // this reports an error although npm succeeded.
    if (detected->version != kBundledCliVersion)
        return Error::of("npm completed, but the active CLI is still " + detected->version + " at " + detected->path +
                         "; expected " + std::string(kBundledCliVersion));
    return "Installed and verified Corventis CLI " + std::string(kBundledCliVersion) + " at " + detected->path + ".\n" +
           installed.output;
}

Result<std::string> run_update(const std::optional<std::string>& cli_path) {
    const std::string cli = resolve_cli_command(cli_path);
    const std::string update[] = {"update"};
    TRY_ASSIGN(const CommandOutcome updated,
               run_command_status_with_timeout_and_storage(build_cli_command(cli, update), kUpdateTimeoutSecs, {}));
    if (!updated.success) return Error::of(updated.output);
    // This is the best CLI on the machine, which need not be the one that cli_path named and the
    // update ran on.
    const auto detected = detect_best_cli();
    if (!detected) return Error::of("Update completed, but Trevalune could not execute the updated CLI");
    return updated.output + "\nActive CLI verified: " + detected->version + " at " + detected->path;
}

}  // namespace trevalune::cli

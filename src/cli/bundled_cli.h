#pragma once
// The CLI release shipped beside the executable: its state against the installed CLI, its install
// through npm after proving the package is the one built with this program, and the CLI's own
// update. After each install or update the CLI is detected again and the result names it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace trevalune::cli {

inline constexpr std::string_view kBundledCliVersion = "1.13.39";
inline constexpr std::uint64_t kInstallTimeoutSecs = 180;
inline constexpr std::uint64_t kUpdateTimeoutSecs = 180;

// The SHA-256 of the package packed by this build (lower-case hex); compiled in at build time.
std::string_view bundled_cli_expected_digest();

struct BundledCliStatus {
    std::string version{kBundledCliVersion};
    bool available = false;  // a package path was given and names an existing regular file
    bool installed = false;  // detection found a CLI
    std::optional<std::string> installed_version;
    std::optional<std::string> installed_path;
    bool current = false;  // the detected version text is exactly kBundledCliVersion
    std::optional<std::string> package_path;
};

// Keys in this order: version, available, installed, installedVersion, installedPath, current,
// packagePath; absent values as null.
Json to_json(const BundledCliStatus& status);

// Detects the CLI and compares it with the shipped release. Never fails.
BundledCliStatus bundled_cli_status(const std::optional<std::filesystem::path>& package);

// In order, the first failure ending the call: the package must be a regular file; it is copied
// into a leased run directory and that copy, the bytes npm will read, is hashed in 65,536-byte
// blocks and compared (ASCII case ignored) with `expected_digest`; npm must be on PATH; then
// `npm install --global --prefix $HOME/.local {copy}` runs under the supervised runner (180 s), and
// the CLI is detected again and must report kBundledCliVersion.
Result<std::string> install_bundled_cli(const std::filesystem::path& package,
                                        std::string_view expected_digest = bundled_cli_expected_digest());

// Runs "{cli} update" through the wrapper (180 s) and reports the CLI detected afterwards.
Result<std::string> run_update(const std::optional<std::string>& cli_path);

}  // namespace trevalune::cli

#pragma once
// The support file a user hands to the maker's support: version, platform, whether the CLI is on
// PATH, how many workspaces, the settings and the tail of the diagnostic log, as sorted pretty JSON
// in the Downloads folder. It holds no token, password or provider key.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/command_table.h"
#include "support/result.h"

namespace trevalune {

inline constexpr std::uint64_t kDiagnosticLogTailBytes = 1'048'576;

// What the export reads of the world besides files: the clock and random UUIDs.
struct DiagnosticsClock {
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    std::function<std::string()> new_uuid;  // empty: support/uuid
};

// Writes "corventis-trevalune-support-{seconds}.json" into the Downloads folder (else the app data
// folder) and returns its full path; logs one line after the file is written, none on failure.
Result<std::string> export_diagnostics(const AppState& state, const DiagnosticsClock& clock = {});

// The last 1 MiB of the log file at `path`, read from its end, decoded lossily; nullopt when the
// file cannot be read.
std::optional<std::string> diagnostic_log_tail(const std::filesystem::path& path);

namespace commands {
// The command: writes the file and answers its path.
Result<Json> export_diagnostics(AppHandle& app, NoArgs args);
}  // namespace commands

}  // namespace trevalune

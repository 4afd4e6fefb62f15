#pragma once
// Finding the Corventis CLI: the installed copies, their versions, and the one a command uses.
// Nothing is cached: every detection probes every candidate again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trevalune::cli {

// The command name used when no CLI is found and none is given.
inline constexpr std::string_view kBareCliName = "corventis";

// Longest a "--version" probe may take before the candidate counts as not installed.
inline constexpr std::uint64_t kVersionProbeTimeoutSecs = 8;

struct CliVersion {
    std::string text;                // the version token as printed, stripped ("1.13.39")
    std::vector<std::uint64_t> key;  // its numbers, compared piece by piece
};

// The first white-space separated token of `output` that, stripped at both ends of everything but
// ASCII digits and ".", splits at every "." into at least three unsigned 64-bit numbers (an
// optional leading "+", no empty piece, no overflow).
std::optional<CliVersion> parse_cli_version(std::string_view output);

// Piece by piece as numbers, the first difference deciding; a key that extends another is greater.
bool version_key_greater(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b);

// An existing regular file, links followed; any failure counts as not one.
bool names_regular_file(const std::filesystem::path& path);

// The file to start for a path naming a CLI. A final component with an extension: "cmd", "bat",
// "exe" or "ps1" (any ASCII case) returns the path unchanged, untested; any other extension gives
// nothing. Without one: the path + ".cmd", else + ".exe", when that is an existing regular file,
// else the path itself when it is an executable regular file (the form CLIs take here), else nothing.
std::optional<std::filesystem::path> normalize_cli_path(std::filesystem::path path);

struct DetectedCli {
    std::string path;     // as text, invalid UTF-8 replaced
    std::string version;  // the version text
};

// Candidates in order: $HOME/.local/bin/corventis (where npm's per-user install puts it), the first
// PATH hit of "corventis.cmd", of "corventis.exe", then every PATH hit of "corventis". Each is
// normalized, must be an existing regular file, is probed once (paths compared with ASCII case
// folded) with "--version" through the wrapper under the supervised runner, and must exit 0 with
// a version in its output. The strictly greatest version wins; on a tie the earlier candidate.
// Never fails: every problem only drops a candidate.
std::optional<DetectedCli> detect_best_cli();

// The CLI a command runs: `preferred` trimmed when not blank (normalized when that gives a path,
// else as given: a missing file is not an error here), else the best detected one, else
// kBareCliName.
std::string resolve_cli_command(const std::optional<std::string>& preferred);

}  // namespace trevalune::cli

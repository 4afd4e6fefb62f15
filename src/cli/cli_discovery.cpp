/*
 * Finds installed CLI copies by running them and picks the one with the greatest version.
 * detect_best_cli gathers candidates, normalizes each to a startable file, skips repeats, and asks
 * each remaining one for its version, whose numeric key decides. resolve_cli_command puts a
 * caller's choice before detection and so starts no probe when one is given. Detection may start
 * several processes, each with its own time limit, so a call can take long.
 */
#include "cli/cli_discovery.h"

#include <algorithm>
#include <set>

#include "cli/cli_wrapper.h"
#include "cli/supervised_runner.h"
#include "platform/environment.h"
#include "platform/exec_search.h"
#include "platform/user_folders.h"
#include "support/unicode.h"

namespace trevalune::cli {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// ASCII digits with an optional leading "+", fitting 64 bits.
std::optional<std::uint64_t> parse_piece(std::string_view piece) {
    // Only one "+" is dropped: "+7" gives 7, while "+" and "++7" give nothing.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : piece) {
        if (!is_ascii_digit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so value never wraps. At 1844674407370955161 a next digit 5
        // still fits and gives the 64-bit maximum; 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<CliVersion> version_of_token(std::string_view token) {
    const auto keeps = [](char c) { return is_ascii_digit(c) || c == '.'; };
    // Byte-wise is enough: every byte of a non-ASCII character is stripped along with it.
    while (!token.empty() && !keeps(token.front())) token.remove_prefix(1);
    while (!token.empty() && !keeps(token.back())) token.remove_suffix(1);
    // The text is the stripped token: "v1.13.39," becomes "1.13.39". Only the ends are stripped,
    // so "1.2.3-beta" passes as "1.2.3", but "1.2.3-beta.1" fails on its piece "3-beta".
    CliVersion version{std::string(token), {}};
    std::size_t begin = 0;
    for (;;) {
        const std::size_t dot = token.find('.', begin);
        const auto number = parse_piece(token.substr(begin, dot == std::string_view::npos ? dot : dot - begin));
        if (!number) return std::nullopt;
        version.key.push_back(*number);
        if (dot == std::string_view::npos) break;
        begin = dot + 1;
    }
    if (version.key.size() < 3) return std::nullopt;
    return version;
}

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path extended = path;
    // Appends to the whole name instead of replacing an extension: "corventis" becomes
    // "corventis.cmd".
    extended += suffix;
    return extended;
}

std::vector<std::filesystem::path> cli_candidates() {
    std::vector<std::filesystem::path> candidates;
    if (const auto home = platform::home_directory()) candidates.push_back(*home / ".local" / "bin" / "corventis");
    const std::string path_list = platform::program_search_path();
    for (const char* launcher : {"corventis.cmd", "corventis.exe"})
        if (const auto hit = platform::find_on_path(launcher, path_list)) candidates.emplace_back(*hit);
    // This can list the $HOME/.local/bin copy a second time when that folder is on PATH;
    // detect_best_cli drops the repeat.
    for (const std::string& hit : platform::find_all_on_path(kBareCliName, path_list)) candidates.emplace_back(hit);
    return candidates;
}

std::optional<CliVersion> probe_version(const std::string& tool) {
    const std::string version_flag[] = {"--version"};
    auto outcome = run_command_status_with_timeout_and_storage(build_cli_command(tool, version_flag),
                                                               kVersionProbeTimeoutSecs, std::nullopt);
    // A run that could not be completed and a non-zero exit both count as no version, whatever was
    // printed.
    if (!outcome || !outcome->success) return std::nullopt;
    return parse_cli_version(outcome->output);
}

}  // namespace

bool names_regular_file(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

std::optional<CliVersion> parse_cli_version(std::string_view output) {
    for (const std::string_view token : split_white_space(output))
        if (auto version = version_of_token(token)) return version;
    return std::nullopt;
}

bool version_key_greater(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
    // The arguments are swapped, since a is greater exactly when b sorts before it. {1, 13, 39} is
    // greater than {1, 9, 50}, which a text comparison would get wrong.
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

std::optional<std::filesystem::path> normalize_cli_path(std::filesystem::path path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // A name whose only dot comes first, such as ".corventis", counts as having no extension.
    if (dot == std::string::npos || dot == 0) {
        for (const char* suffix : {".cmd", ".exe"})
            if (const auto sibling = with_suffix(path, suffix); names_regular_file(sibling)) return sibling;
        if (platform::is_executable_file(path.string())) return path;
        return std::nullopt;
    }
    const std::string extension = ascii_lower(std::string_view(name).substr(dot + 1));
    if (extension == "cmd" || extension == "bat" || extension == "exe" || extension == "ps1") return path;
    // A dot in a version-like name counts too: "corventis-1.2" has the extension "2" and is
    // refused.
    return std::nullopt;
}

std::optional<DetectedCli> detect_best_cli() {
    std::optional<DetectedCli> best;
    std::vector<std::uint64_t> best_key;
    std::set<std::string> seen;
    for (const std::filesystem::path& candidate : cli_candidates()) {
        const auto normalized = normalize_cli_path(candidate);
        // The file test is needed even after normalizing, which passes a ".cmd" or ".exe" path
        // through untested.
        if (!normalized || !names_regular_file(*normalized)) continue;
        const std::string path = normalized->string();
        // Recorded before the probe, so a copy that fails is not started a second time under the
        // same path.
        if (!seen.insert(ascii_lower(path)).second) continue;
        auto version = probe_version(path);
        // best_key means something only once best is set, hence the order of the test. Equal keys
        // are skipped, which keeps the earlier candidate.
        if (!version || (best && !version_key_greater(version->key, best_key))) continue;
        best = DetectedCli{utf8_lossy(path), std::move(version->text)};
        best_key = std::move(version->key);
    }
    return best;
}

std::string resolve_cli_command(const std::optional<std::string>& preferred) {
    if (preferred) {
        std::string trimmed(trim_white_space(*preferred));  // not const: returned by a move
        if (!trimmed.empty()) {
            if (const auto normalized = normalize_cli_path(trimmed)) return normalized->string();
            // Reached for a missing file or an unlisted extension; starting the command is then
            // what reports the problem.
            return trimmed;
        }
    }
    if (auto detected = detect_best_cli()) return std::move(detected->path);
    return std::string(kBareCliName);
}

}  // namespace trevalune::cli

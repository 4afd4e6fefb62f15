#pragma once
// The update check: one GET of the release manifest on the release host, its stable channel
// checked rule by rule, and the answer the page shows.

#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace trevalune::updater {

inline constexpr std::string_view kManifestPath = "/downloads/trevalune-manifest.json";
inline constexpr std::string_view kReleaseKeyId = "corventis-release-2026-02";
// This build's artefact kinds, in the order they are tried, and the platform its texts name.
inline constexpr std::string_view kSetupKind = "linux-setup";
inline constexpr std::string_view kPortableKind = "linux-portable";
inline constexpr std::string_view kPlatformName = "linux";

struct TrevaluneUpdateInfo {
    std::string current_version;
    std::string latest_version;
    bool update_available = false;
    std::string notes;
    std::optional<std::string> artifact_kind;
    std::optional<std::string> download_url;
    std::optional<std::string> sha256;
    std::optional<std::string> signature_url;
};
Json to_json(const TrevaluneUpdateInfo& info);

struct PlatformArtifact {
    std::string url;
    std::string sha256;
    std::string signature_url;
};

// "1.3.28", the program's own version.
std::string current_version();

// "https://" + release host + the manifest path.
std::string manifest_url();

// Whether `candidate` is a newer version than `current`: leading "v"s dropped, each dot-separated
// part read by its leading digits (none, or too many for 64 bits, read as 0), missing parts 0.
bool is_newer(std::string_view candidate, std::string_view current);

// The entry of `platforms` under `kind`, when it keeps every rule (url, sha256, an Ed25519
// signature under this build's key id with its url).
std::optional<PlatformArtifact> platform_artifact_for(const Json& platforms, std::string_view kind);

// Checks a manifest's text; the error is the reason alone ("missing stable channel", ...).
Result<TrevaluneUpdateInfo> read_manifest(std::string_view text);

// The whole check; errors read "All Trevalune update manifests failed: {url}: {reason}".
Result<TrevaluneUpdateInfo> check_for_update();

}  // namespace trevalune::updater

/*
 * Fetches the release manifest, turns its stable channel into an update answer and compares
 * versions to say whether it is newer. check_for_update sends the request and hands the body to
 * read_manifest, which walks the JSON through small lookup helpers and stops at the first rule
 * that fails. Artefact kinds are tried in order, and the chosen entry's URLs and digest are
 * checked before the answer is filled. Failures travel back as text, and check_for_update puts the
 * URL before each reason.
 */
#include "updater/update_check.h"

#include <charconv>
#include <chrono>
#include <vector>

#include "platform/build_profile.h"
#include "platform/http_client.h"
#include "support/app_version.h"
#include "support/unicode.h"
#include "updater/release_identity.h"
#include "updater/release_origin.h"

namespace trevalune::updater {
namespace {

// Reads a version into numbers, one for each dot-separated part, using only the digits a part
// starts with: "v1.4-rc" gives {1, 4}. The loop adds a part before it looks for the end, so even
// empty text gives {0}.
std::vector<std::uint64_t> version_parts(std::string_view text) {
    std::string_view rest = trim_white_space(text);
    while (rest.starts_with('v')) rest.remove_prefix(1);
    std::vector<std::uint64_t> parts;
    for (;;) {
        const std::size_t dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        std::size_t digits = 0;
        while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') ++digits;
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + digits, number);
        // from_chars fails on a part with no leading digit and on one too large for 64 bits; both
        // count as 0.
        if (error != std::errc() || end != part.data() + digits) number = 0;
        parts.push_back(number);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return parts;
}

// The pointer leads into `object`, so it must not outlive that value. A key holding JSON null
// still gives a non-null pointer, so callers that need a type must test for it.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const std::string* string_member(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

Json to_json(const TrevaluneUpdateInfo& info) {
    return Json{{"currentVersion", info.current_version},
                {"latestVersion", info.latest_version},
                {"updateAvailable", info.update_available},
                {"notes", info.notes},
                {"artifactKind", json_or_null(info.artifact_kind)},
                {"downloadUrl", json_or_null(info.download_url)},
                {"sha256", json_or_null(info.sha256)},
                {"signatureUrl", json_or_null(info.signature_url)}};
}

std::string current_version() { return kAppVersion; }

std::string manifest_url() { return "https://" + platform::release_host() + std::string(kManifestPath); }

bool is_newer(std::string_view candidate, std::string_view current) {
    const auto a = version_parts(candidate);
    const auto b = version_parts(current);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        // Parts compare as numbers, so 1.10 is newer than 1.9, and the shorter version is padded
        // with 0, so 1.3 and 1.3.0 are equal.
        const std::uint64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

// An empty result does not say which rule failed; read_manifest only needs to know that it should
// try the next kind. The URLs and digest are merely known to be strings here, and read_manifest
// checks their origin and format.
std::optional<PlatformArtifact> platform_artifact_for(const Json& platforms, std::string_view kind) {
    const Json* entry = member(platforms, kind);
    if (!entry || !entry->is_object()) return std::nullopt;
    const std::string* url = string_member(*entry, "url");
    if (!url) return std::nullopt;
    const std::string* sha256 = string_member(*entry, "sha256");
    if (!sha256) return std::nullopt;
    const Json* signature = member(*entry, "signature");
    if (!signature) return std::nullopt;
    const std::string* algorithm = string_member(*signature, "algorithm");
    if (!algorithm || *algorithm != "Ed25519") return std::nullopt;
    const std::string* key_id = string_member(*signature, "keyId");
    if (!key_id || *key_id != kReleaseKeyId) return std::nullopt;
    const std::string* signature_url = string_member(*signature, "url");
    if (!signature_url) return std::nullopt;
    return PlatformArtifact{*url, *sha256, *signature_url};
}

Result<TrevaluneUpdateInfo> read_manifest(std::string_view text) {
    auto parsed = parse_json_document(text);
    if (!parsed) return Error::of("invalid JSON (" + parsed.error_text() + ")");
    const Json& manifest = *parsed;
    const Json* channels = member(manifest, "channels");
    const Json* stable = channels && channels->is_object() ? member(*channels, "stable") : nullptr;
    if (!stable) return Error::of("missing stable channel");
    const std::string* version = string_member(*stable, "version");
    // The UTF-8 test runs before the trimming here and the one in version_parts. A "stable" of
    // null also ends here, since member finds nothing in a value that is not an object.
    if (!version || !is_valid_utf8(*version) || trim_white_space(*version).empty())
        return Error::of("missing stable version");
    const Json* platforms = member(*stable, "platforms");
    if (!platforms) return Error::of("missing platform artifacts");
    std::string kind(kSetupKind);
    auto artifact = platform_artifact_for(*platforms, kind);
    // Assigning `kind` inside the call keeps it in step with the entry used, for artifact_kind
    // below. The fallback covers only entries that platform_artifact_for refuses: a setup entry
    // with a URL on another host fails the whole manifest, and the portable one is not tried.
    if (!artifact) artifact = platform_artifact_for(*platforms, kind = kPortableKind);
    if (!artifact) return Error::of("missing " + std::string(kPlatformName) + " artifact");
    if (!release_url_allowed(artifact->url)) return Error::of("artifact URL uses an untrusted release origin");
    if (!release_url_allowed(artifact->signature_url))
        return Error::of("signature URL uses an untrusted release origin");
    if (!is_sha256_hex(artifact->sha256)) return Error::of("artifact SHA-256 is malformed");

    const std::string* notes = string_member(*stable, "notes");
    TrevaluneUpdateInfo info;
    info.current_version = current_version();
    info.latest_version = *version;
    // The download fields are filled in even when the version is not newer, so callers must read
    // this flag rather than look for a download URL.
    info.update_available = is_newer(*version, info.current_version);
    info.notes = notes ? *notes : "";
    info.artifact_kind = kind;
    info.download_url = artifact->url;
    info.sha256 = to_lower_ascii(artifact->sha256);
    info.signature_url = artifact->signature_url;
    return info;
}

Result<TrevaluneUpdateInfo> check_for_update() {
    std::vector<std::string> failures;
    for (const std::string& url : {manifest_url()}) {
        platform::HttpRequest request;
        request.url = url;
        request.headers.emplace_back("Accept", "application/json");
        request.protocols = platform::HttpRequest::Protocols::https_only;
        request.total_timeout = std::chrono::seconds(10);
        request.follow_redirects = 0;
        request.fail_on_error_status = true;
        request.body_limit = std::string().max_size();
        const platform::HttpOutcome outcome = platform::send_http_request(request);
        if (!outcome.answered()) {
            failures.push_back(url + ": " + outcome.failure_text());
            continue;
        }
        if (outcome.response().body_failed) {
            failures.push_back(url + ": " + outcome.response().failure_text);
            continue;
        }
        auto info = read_manifest(outcome.response().body);
        if (info) return info;
        failures.push_back(url + ": " + info.error_text());
    }
    std::string text = "All Trevalune update manifests failed: ";
    for (std::size_t i = 0; i < failures.size(); ++i) text += (i ? "; " : "") + failures[i];
    return Error::of(std::move(text));
}

}  // namespace trevalune::updater

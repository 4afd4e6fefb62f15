/*
 * Downloads a release and stores it only after each check has passed. download_update first
 * refuses URLs outside the release origin, then fetches the artefact into memory, checks its size
 * and digest, fetches the signature and verifies it over the same bytes. The store call comes
 * last, so nothing reaches the store after an earlier failure, and each early return carries the
 * error of the step that failed.
 */
#include "updater/update_download.h"

#include <cerrno>
#include <chrono>
#include <optional>

#include "platform/http_client.h"
#include "runtime/artifact_store.h"
#include "support/os_error.h"
#include "support/sha256.h"
#include "support/unicode.h"
#include "updater/release_identity.h"
#include "updater/release_origin.h"
#include "updater/release_signature.h"

namespace trevalune::updater {
namespace {

// One GET on the release host: https only, no redirects, a status of 400 or above is a failure,
// at most `limit` + 1 body bytes read.
platform::HttpOutcome fetch(const std::string& url, std::size_t limit) {
    platform::HttpRequest request;
    request.url = url;
    request.protocols = platform::HttpRequest::Protocols::https_only;
    request.total_timeout = std::chrono::seconds(180);
    request.follow_redirects = 0;
    request.fail_on_error_status = true;
    // The extra byte lets the caller tell a body at the limit from one above it: for a signature,
    // 1024 bytes pass the size test and 1025 do not.
    request.body_limit = limit + 1;
    request.over_limit = platform::HttpRequest::OverLimit::stop;
    return platform::send_http_request(request);
}

}  // namespace

// Query and fragment are cut off first, so dots and slashes in them play no part. Only the last
// dot counts: "/a/app.tar.gz?v=1.2" gives "gz", while "/a/.app" gives "update" because its only
// dot starts the name.
std::string extension_hint(std::string_view url) {
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return "update";
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "update";
    return std::string(name.substr(dot + 1));
}

Result<std::string> download_update(const std::string& url, const std::string& sha256,
                                    const std::string& signature_url) {
    if (!release_url_allowed(url)) return Error::of("Refusing to download an update from an untrusted origin");
    if (!release_url_allowed(signature_url))
        return Error::of("Refusing to download an update signature from an untrusted origin");

    platform::HttpOutcome artifact = fetch(url, kArtifactLimit);
    if (!artifact.answered()) return Error::of("Download failed: " + artifact.failure_text());
    platform::HttpResponse downloaded = std::move(artifact).response();
    if (downloaded.body_failed) return Error::of("Failed to read update download: " + downloaded.failure_text);
    const std::string& bytes = downloaded.body;
    if (bytes.empty()) return Error::of("Downloaded update file is empty");
    if (bytes.size() > kArtifactLimit) return Error::of("Downloaded update exceeds the 500 MiB release contract");

    // This digest of the received bytes, not the manifest's text, goes into the identity file.
    const std::string actual = sha256_hex(bytes);
    // Text that is not UTF-8 is left untrimmed and then fails the hex test.
    const std::string_view expected = is_valid_utf8(sha256) ? trim_white_space(sha256) : std::string_view(sha256);
    if (!is_sha256_hex(expected)) return Error::of("Update manifest contains an invalid SHA-256 identity");
    if (to_lower_ascii(expected) != actual)
        return Error::of("Checksum mismatch for downloaded update (expected " + std::string(expected) + ", got " +
                         actual + ")");

    const platform::HttpOutcome signature = fetch(signature_url, kSignatureLimit);
    if (!signature.answered()) return Error::of("Signature download failed: " + signature.failure_text());
    const platform::HttpResponse& signed_text = signature.response();
    if (signed_text.body_failed) return Error::of("Failed to read update signature: " + signed_text.failure_text);
    if (!is_valid_utf8(signed_text.body)) return Error::of("Failed to read update signature: " + os_error_text(EILSEQ));
    if (signed_text.body.size() > kSignatureLimit) return Error::of("Update signature exceeds the release contract");
    // Must stay before the store call: TRY returns the error from here, so an artefact whose
    // signature does not verify is not stored.
    TRY(verify_artifact_signature(bytes, signed_text.body));

    TRY_ASSIGN(const auto stored,
               runtime::store_persistent_bundle(extension_hint(url), bytes, identity_text(actual, signed_text.body)));
    return stored.string();
}

}  // namespace trevalune::updater

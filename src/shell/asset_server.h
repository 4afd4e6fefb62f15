#pragma once
// Answers the page's requests from the embedded asset table: the path rules, the per-request Brotli
// decoding, the content type and, for HTML documents, the Content-Security-Policy header.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.h"
#include "support/result.h"

namespace trevalune::shell {

struct ServedAsset {
    std::string key;  // the table key that answered, e.g. "/index.html"
    std::string content_type;
    std::vector<std::uint8_t> body;                      // decompressed, this request's own buffer
    std::optional<std::string> content_security_policy;  // HTML documents only
};

// `request_path` is the path of the request's URL as it came (percent-escapes included). A path
// that names no asset is answered with the document; an error means the table itself is broken.
Result<ServedAsset> serve_asset(const AppContext& context, std::string_view request_path);

// Decodes %XX escapes; the bytes that do not form UTF-8 become U+FFFD. A "%" not followed by two
// hex digits stays as it is.
std::string percent_decode_lossy(std::string_view text);

// The table key that answers `request_path`, or nullopt when not even the document is there.
std::optional<std::string> resolve_asset_key(const AssetTable& table, std::string_view request_path);

// From a known signature at the start of `body` where there is one, else from the key's extension.
std::string content_type_for(std::string_view key, std::span<const std::uint8_t> body);

// `base` with "'self'" (when missing) and then the hash sources appended to `script-src`.
std::string document_policy(std::string_view base, std::span<const std::string_view> script_hashes,
                            std::span<const std::string_view> inline_script_hashes);

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace trevalune::shell

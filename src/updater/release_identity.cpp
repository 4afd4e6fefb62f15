/*
 * Writes and reads the two-line identity text, digest first and signature second; reading takes
 * each line off the front of one shrinking view, so the two calls must stay in that order, and
 * text after the second line is ignored.
 */
#include "updater/release_identity.h"

#include "support/unicode.h"

namespace trevalune::updater {
namespace {

// The text up to the next LF (a CR before it dropped), trimmed; `rest` moves past the LF.
std::string next_line(std::string_view& rest) {
    // Without an LF `end` is npos: the line is all that is left and `rest` becomes empty, so a
    // further call returns an empty string.
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    return std::string(trim_white_space(line));
}

}  // namespace

bool is_sha256_hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

std::string identity_text(std::string_view digest, std::string_view signature_text) {
    return std::string(digest) + "\n" + std::string(trim_white_space(signature_text)) + "\n";
}

std::optional<IdentityLines> read_identity(std::string_view text) {
    IdentityLines lines;
    lines.digest = next_line(text);
    lines.signature = next_line(text);
    if (!is_sha256_hex(lines.digest)) return std::nullopt;
    return lines;
}

}  // namespace trevalune::updater

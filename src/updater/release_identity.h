#pragma once
// The identity a stored artefact keeps beside it: its SHA-256 as 64 lower-case hex digits, then
// its detached signature text, trimmed, each line ended by LF.

#include <optional>
#include <string>
#include <string_view>

namespace trevalune::updater {

// Exactly 64 ASCII hex digits, either case.
bool is_sha256_hex(std::string_view text);

std::string identity_text(std::string_view digest, std::string_view signature_text);

struct IdentityLines {
    std::string digest;     // line 1, trimmed
    std::string signature;  // line 2, trimmed ("" when there is none)
};
// Lines end at LF, a CR before it dropped; nullopt when line 1 is not a digest.
std::optional<IdentityLines> read_identity(std::string_view text);

}  // namespace trevalune::updater

#pragma once
// The detached signature of a release artefact: standard Base64 (strict: canonical padding, zero
// trailing bits, nothing skipped) of a 64-byte Ed25519 signature over the whole file.

#include <array>
#include <string_view>

#include "support/result.h"

namespace trevalune::updater {

using ReleaseKey = std::array<unsigned char, 32>;

// With the build's release public key.
Result<void> verify_artifact_signature(std::string_view data, std::string_view signature_text);

// With a given key.
Result<void> verify_signature_with_key(std::string_view data, std::string_view signature_text, const ReleaseKey& key);

}  // namespace trevalune::updater

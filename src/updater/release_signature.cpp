/*
 * Decodes a detached signature from Base64, checks its length and only then lets libsodium verify
 * it over the whole data.
 */
#include "updater/release_signature.h"

#include <sodium.h>

#include <string>
#include <vector>

#include "platform/build_profile.h"
#include "support/unicode.h"

namespace trevalune::updater {

Result<void> verify_signature_with_key(std::string_view data, std::string_view signature_text, const ReleaseKey& key) {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0) return Error::of("Ed25519 verification failed for downloaded update");
    const std::string_view text = is_valid_utf8(signature_text) ? trim_white_space(signature_text) : signature_text;
    // Room for whatever the text decodes to, so a wrong length is told apart from bad Base64.
    std::vector<unsigned char> decoded(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Because `end` is passed, libsodium can report success after stopping early at a character
    // outside the alphabet; comparing `end` with the end of the text rejects such leftovers.
    const bool decodes = sodium_base642bin(decoded.data(), decoded.size(), text.data(), text.size(), nullptr, &length,
                                           &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
                         end == text.data() + text.size();
    if (!decodes) return Error::of("Update signature is not valid Base64");
    // The verify call takes no signature length and reads 64 bytes, so this test must come first.
    if (length != crypto_sign_BYTES) return Error::of("Update signature is not 64-byte Ed25519");
    if (crypto_sign_verify_detached(decoded.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                    key.data()) != 0)
        return Error::of("Ed25519 verification failed for downloaded update");
    return {};
}

Result<void> verify_artifact_signature(std::string_view data, std::string_view signature_text) {
    return verify_signature_with_key(data, signature_text, platform::release_public_key());
}

}  // namespace trevalune::updater

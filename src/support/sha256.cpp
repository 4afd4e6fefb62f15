/*
 * Hashes bytes with libsodium's SHA-256, in one call or in pieces. A Sha256 object starts its
 * state when built, feeds it with each add and closes it in hex; both ways format the raw digest
 * through to_hex.
 */
#include "support/sha256.h"

#include <array>

namespace trevalune {
namespace {

std::string to_hex(const std::array<unsigned char, crypto_hash_sha256_BYTES>& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        // High half first: 0xAF gives "a", then "f".
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return to_hex(digest);
}

Sha256::Sha256() : m_state() { crypto_hash_sha256_init(&m_state); }

void Sha256::add(std::string_view bytes) {
    crypto_hash_sha256_update(&m_state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Sha256::hex() {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    // Finishing uses up the state, so neither add nor hex may follow.
    crypto_hash_sha256_final(&m_state, digest.data());
    return to_hex(digest);
}

}  // namespace trevalune

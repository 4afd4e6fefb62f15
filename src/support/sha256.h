#pragma once
// SHA-256 digests as 64 lower-case hexadecimal characters.

#include <sodium.h>

#include <string>
#include <string_view>

namespace trevalune {

std::string sha256_hex(std::string_view bytes);

// A digest of bytes given in pieces, for input too large to hold at once.
class Sha256 {
public:
    Sha256();
    void add(std::string_view bytes);
    // The digest of everything added; the digest is spent by it.
    std::string hex();

private:
    crypto_hash_sha256_state m_state;
};

}  // namespace trevalune

/*
 * Checks one-shot hex digests against fixed values, then that text added in two pieces hashes the
 * same as the whole.
 */
#include "support/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace trevalune {
namespace {

TEST(Sha256, KnownDigestsInLowerCaseHex) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    const std::string whole = "The quick brown fox jumps over the lazy dog";
    // Cuts at 0 and at the full 43 bytes leave one piece empty, which must not change the digest.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{20}, whole.size()}) {
        Sha256 digest;
        digest.add(std::string_view(whole).substr(0, cut));
        digest.add(std::string_view(whole).substr(cut));
        EXPECT_EQ(digest.hex(), sha256_hex(whole)) << cut;
    }
}

}  // namespace
}  // namespace trevalune

#include "support/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace trevalune {
namespace {

using testing::ScratchDir;

TEST(Sha256, KnownDigestsInLowerCaseHex) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, FileDigestMatchesAcrossBlockBoundaries) {
    ScratchDir scratch;
    for (const std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{65537}, std::size_t{200000}}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 % 251);
        const auto file = scratch / ("f" + std::to_string(size));
        testing::write_file(file, bytes);
        const auto digest = sha256_file_hex(file);
        ASSERT_TRUE(digest.ok()) << digest.error_text();
        EXPECT_EQ(*digest, sha256_hex(bytes)) << size;
    }
}

TEST(Sha256, FileFailuresGiveTheSystemText) {
    ScratchDir scratch;
    EXPECT_EQ(sha256_file_hex(scratch / "missing").error_text(), "No such file or directory (os error 2)");
    EXPECT_EQ(sha256_file_hex(scratch.path()).error_text(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace trevalune

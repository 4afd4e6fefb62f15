/*
 * Compares the digest of a file with that of the same bytes in memory, and pins the error texts
 * for a missing path and a folder.
 */
#include "platform/file_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "support/sha256.h"
#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace trevalune::platform {
namespace {

using testing::ScratchDir;

TEST(FileDigest, FileDigestMatchesAcrossBlockBoundaries) {
    ScratchDir scratch;
    // Empty, exactly 64 KiB, one byte more, and 200000, which is three times 65536 plus 3392.
    for (const std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{65537}, std::size_t{200000}}) {
        std::string bytes(size, '\0');
        // The pattern repeats every 251 bytes, out of step with 65536, so a block skipped or read
        // twice would change the digest.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 % 251);
        const auto file = scratch / ("f" + std::to_string(size));
        testing::write_file(file, bytes);
        const auto digest = sha256_file_hex(file);
        ASSERT_TRUE(digest.ok()) << digest.error_text();
        EXPECT_EQ(*digest, sha256_hex(bytes)) << size;
    }
}

TEST(FileDigest, FileFailuresGiveTheSystemText) {
    ScratchDir scratch;
    EXPECT_EQ(sha256_file_hex(scratch / "missing").error_text(), "No such file or directory (os error 2)");
    EXPECT_EQ(sha256_file_hex(scratch.path()).error_text(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace trevalune::platform

/*
 * Checks the byte count of a directory tree and the free-space test that guards new work. The walk
 * tests build real trees under the fixture's scratch folder, so sparse files, links, the entry
 * limit and folders that vanish during a walk are met on a real file system. The headroom test
 * swaps the free-space probe for a variable that it changes between calls, and a last test uses
 * the real probe. Errors are compared by their full text, so a reworded message breaks these
 * tests.
 */
#include "runtime/disk_accounting.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "runtime/runtime_seams.h"
#include "runtime_area_fixture.h"

namespace trevalune::runtime {
namespace {
namespace fs = std::filesystem;
using namespace testing;

class DirectoryUsageTest : public testing::RuntimeAreaTest {};

// `count` empty files spread over folders of 1,000, each folder itself an entry.
void fill_entries(const fs::path& root, int count) {
    // Counts folders as well as files: 100,000 gives 100 folders with 999 files each and stops
    // exactly on the number.
    int made = 0;
    for (int folder = 0; made < count; ++folder) {
        const fs::path dir = root / ("d" + std::to_string(folder));
        fs::create_directory(dir);
        ++made;
        for (int i = 0; i < 999 && made < count; ++i, ++made) {
            const int fd = ::open((dir / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
}

TEST_F(DirectoryUsageTest, SumsFileSizesWithSparseFilesInFull) {
    const fs::path tree = scratch / "tree";
    write_file(tree / "a.txt", "12345");
    write_file(tree / "sub/deeper/b.bin", std::string(1000, 'x'));
    fs::create_directories(tree / "empty");
    {
        const int fd = ::open((tree / "sub/sparse").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 5'000'000'000), 0);  // 5 GB that occupy no block
        ::close(fd);
    }
    const auto usage = directory_usage(tree);
    ASSERT_TRUE(usage) << usage.error_text();
    // The sparse file counts by its length and not by its blocks. The sum, 5,000,001,005, does not
    // fit in 32 bits.
    EXPECT_EQ(*usage, 5u + 1000u + 5'000'000'000u);

    // The root itself may be reached through a link; a link below it fails the walk.
    fs::create_directory_symlink(tree, scratch / "via-link");
    EXPECT_EQ(directory_usage(scratch / "via-link").value(), *usage);
    // Added after the walks above because it makes later walks of this tree fail. It lies two
    // folders down, so the refusal is not limited to the top level.
    fs::create_symlink("/etc/passwd", tree / "sub/deeper/link");
    EXPECT_EQ(directory_usage(tree).error_text(), "Trevalune runtime contains a link entry");
}

TEST_F(DirectoryUsageTest, EntryLimitCountsEveryEntry) {
    const fs::path tree = scratch / "many";
    fs::create_directory(tree);
    fill_entries(tree, 100'000);
    const auto at_limit = directory_usage(tree);
    EXPECT_TRUE(at_limit) << at_limit.error_text();
    // An empty file adds no bytes, so only the number of entries can cause this failure.
    write_file(tree / "one-more", "");
    EXPECT_EQ(directory_usage(tree).error_text(), "Trevalune runtime entry limit is exhausted");
}

TEST_F(DirectoryUsageTest, MissingRootFailsAndVanishingSubfoldersAreSkipped) {
    const auto missing = directory_usage(scratch / "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error_text(),
              "Could not inspect Trevalune runtime usage: No such file or directory (os error 2)");

    // Another thread keeps creating and deleting a subtree while walks run: every walk succeeds,
    // counting the stable file and whatever of the churn it saw.
    const fs::path tree = scratch / "busy";
    write_file(tree / "stable", "abc");
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            std::error_code ignored;
            // An exception that leaves a thread's function ends the process, so these calls report
            // into an error_code.
            fs::create_directories(tree / "churn/a/b/c", ignored);
            write_file(tree / "churn/a/b/c/f", "zz");
            fs::remove_all(tree / "churn", ignored);
        }
    });
    for (int i = 0; i < 300; ++i) {
        const auto usage = directory_usage(tree);
        ASSERT_TRUE(usage) << usage.error_text();
        // 3 is the stable file alone, 5 adds the two bytes of "zz". A walk that meets the new file
        // before its text is written also gets 3.
        EXPECT_TRUE(*usage == 3 || *usage == 5) << *usage;
    }
    stop = true;
    churn.join();
}

TEST(StorageHeadroom, ReserveOfOneGibibyteOnTopOfTheRequirement) {
    std::uint64_t free_bytes = 0;
    RuntimeSeams seams = default_runtime_seams();
    // The probe reads free_bytes by reference, so each assignment below changes what the next
    // check sees.
    seams.available_bytes = [&](const fs::path&) -> Result<std::uint64_t> { return free_bytes; };
    const ScopedRuntimeSeams scoped(std::move(seams));

    free_bytes = kMinimumFreeBytes;
    EXPECT_TRUE(verify_storage_headroom("/", 0));
    free_bytes = kMinimumFreeBytes + 500;
    EXPECT_TRUE(verify_storage_headroom("/", 500));
    EXPECT_EQ(verify_storage_headroom("/", 501).error_text(),
              "Trevalune runtime disk headroom is insufficient (free=1073742324, required reserve=501, "
              "minimum free=1073741824)");
    free_bytes = UINT64_MAX - 1;
    // A wrapped sum would be 1,073,741,823 and pass. The saturated sum is UINT64_MAX, one more
    // than the free bytes, and fails; with UINT64_MAX bytes free it would be equal and prove
    // nothing.
    EXPECT_FALSE(verify_storage_headroom("/", UINT64_MAX));  // the sum saturates, it does not wrap
}

TEST(StorageHeadroom, RealFreeSpaceAndItsFailure) {
    // Needs at least 1 GiB free on the disk where the tests are started.
    EXPECT_TRUE(verify_storage_headroom(fs::current_path(), 0));
    EXPECT_EQ(verify_storage_headroom("/no/such/folder", 0).error_text(),
              "Could not inspect Trevalune runtime disk capacity: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace trevalune::runtime

/*
 * Checks how the packed CLI is located: an ordered list of candidate paths is built from three
 * base folders, the first candidate that is a regular file wins, and the default bases follow from
 * the running program. The fixture lays its bases out under one scratch directory and creates none
 * of them, so a test makes the folders it needs.
 */
#include "app/bundled_cli_package.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace trevalune {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

struct LocatorTest : ::testing::Test {
    testing::ScratchDir scratch;
    const fs::path r = scratch / "R";
    const fs::path e = scratch / "E";
    const fs::path s = scratch / "S";
    const BundledCliSearchBases bases{r, e, s};
    const fs::path name{kBundledCliPackageName};
};

TEST_F(LocatorTest, CandidatesComeInTheirFixedOrderWithDotDotKept) {
    const std::vector<fs::path> expected{
        r / "_up_" / "resources" / name, r / "resources" / name, r / name, e / "resources" / name, e / name,
        s / ".." / "resources" / name};
    EXPECT_EQ(bundled_cli_candidates(bases), expected);
    // An absent base contributes no candidates.
    EXPECT_EQ(bundled_cli_candidates({std::nullopt, std::nullopt, s}),
              std::vector<fs::path>{s / ".." / "resources" / name});
}

TEST_F(LocatorTest, FirstRegularFileWins) {
    struct Case {
        std::vector<fs::path> files;
        std::vector<fs::path> folders;
        std::optional<fs::path> found;
    };
    // In the third case a folder stands at an earlier candidate and is passed over; in the fifth,
    // names with another version or letter case do not count.
    const Case cases[] = {
        {{r / "_up_" / "resources" / name, r / "resources" / name}, {}, r / "_up_" / "resources" / name},
        {{e / "resources" / name}, {}, e / "resources" / name},
        {{e / name}, {r / "resources" / name}, e / name},
        {{s / ".." / "resources" / name}, {}, s / ".." / "resources" / name},
        {{r / "corventis-cli-1.14.0.tgz", e / "Corventis-CLI-1.13.39.tgz"}, {}, std::nullopt},
        {{}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The last candidate, S/../resources, leads to the resources folder directly under
        // scratch, so that one is cleared too, or one case's file would answer the next.
        for (const auto& folder : {r, e, scratch / "resources"}) fs::remove_all(folder);
        // S has to exist for the system to resolve the dot-dot path through it.
        fs::create_directories(s);
        for (const auto& file : c.files) write_file(file, "package");
        for (const auto& folder : c.folders) fs::create_directories(folder);
        EXPECT_EQ(bundled_cli_package_path(bases), c.found) << (c.found ? c.found->string() : "(none)");
    }
}

TEST_F(LocatorTest, LinkToAFileIsFoundUnderItsOwnPath) {
    write_file(scratch / "elsewhere" / "package.tgz", "package");
    fs::create_directories(r);
    fs::create_symlink(scratch / "elsewhere" / "package.tgz", r / name);
    EXPECT_EQ(bundled_cli_package_path(bases), r / name);
}

TEST(LocatorBases, ResourceAndExecutableFoldersAreTheFolderOfTheRunningProgram) {
    const BundledCliSearchBases bases = bundled_cli_search_bases();
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(bases.resource_dir, folder);
    EXPECT_EQ(bases.executable_dir, folder);
    EXPECT_TRUE(bases.source_dir.is_absolute());
    EXPECT_EQ(bases.source_dir.filename(), "src");
}

}  // namespace
}  // namespace trevalune

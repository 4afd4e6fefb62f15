/*
 * Checks how the runtime root is chosen, created and refused. An override with text in it wins;
 * otherwise the root lies under the data home, or under the profile's .local/share when the data
 * home is not absolute. The chosen path must then pass the rules on the temp directory, links,
 * owner and mode. The fixture points the variables involved into a scratch folder, and since the
 * environment belongs to the whole process, these tests must not run in parallel threads.
 */
#include "runtime/runtime_root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "test_support/scratch_dir.h"

namespace trevalune::runtime {
namespace {
namespace fs = std::filesystem;
using trevalune::testing::ScopedEnv;
using trevalune::testing::ScratchDir;

constexpr const char* kTempText = "Trevalune runtime root cannot be the shared operating-system temp directory";
constexpr const char* kOverride = "CORVENTIS_TREVALUNE_RUNTIME_ROOT";

// Every case runs with its own HOME, data home and temp directory inside the scratch folder.
class RuntimeRootTest : public ::testing::Test {
protected:
    // Must stay the first member: members are built in order of declaration, and the variables
    // below take their values from it.
    ScratchDir scratch;
    ScopedEnv home{"HOME", (scratch / "home").string()};
    ScopedEnv data{"XDG_DATA_HOME", (scratch / "home/.local/share").string()};
    ScopedEnv temp{"TMPDIR", (scratch / "Temp").string()};
    // Starts unset, so a value from the caller's own environment cannot decide a test.
    ScopedEnv root = ScopedEnv::unset(kOverride);

    void SetUp() override {
        fs::create_directories(scratch / "home");
        // The capital T matters: the override table also tries "TEMP" and expects the same
        // refusal.
        fs::create_directories(scratch / "Temp");
    }
};

TEST_F(RuntimeRootTest, EmptyOverrideFallsBackToLocalData) {
    // A variable that is set but empty is treated like one that is not set.
    ScopedEnv empty(kOverride, "");
    const auto resolved = runtime_root();
    ASSERT_TRUE(resolved) << resolved.error_text();
    EXPECT_EQ(*resolved, scratch / "home/.local/share/Corventis/Trevalune/runtime");
    EXPECT_TRUE(fs::is_directory(*resolved));
}

TEST_F(RuntimeRootTest, ProfileFallbackWithoutDataHome) {
    ScopedEnv relative_data("XDG_DATA_HOME", "relative/share");  // ignored: not absolute
    const auto resolved = runtime_root();
    ASSERT_TRUE(resolved) << resolved.error_text();
    // This is also the fixture's usual data home, but that value is replaced here, so the path can
    // only have come from HOME.
    EXPECT_EQ(*resolved, scratch / "home/.local/share/Corventis/Trevalune/runtime");
}

TEST_F(RuntimeRootTest, OverrideTable) {
    fs::create_directories(scratch / "parent");
    struct Case {
        std::string override_value;
        std::string expected_error;  // empty: accepted
    };
    const std::string tmp = (scratch / "Temp").string();
    // The test makes no folder of this spelling, so the refusal must come from comparing names
    // without regard to case.
    const std::string upper_tmp = (scratch / "TEMP").string();
    // Paths are compared by whole components: "Temp/below" lies inside the temp directory and is
    // refused, "Temp2" does not and passes. The parent passes too, since only the temp directory
    // and what lies below it are forbidden.
    const Case cases[] = {
        {"relative/root", "Trevalune runtime root must be an absolute per-user path"},
        {tmp, kTempText},
        {upper_tmp, kTempText},  // another letter case
        {tmp + "/", kTempText},  // trailing separator
        {scratch.path().string() + "//Temp/./", kTempText},
        {tmp + "/below", kTempText},
        {(scratch / "Temp2").string(), ""},  // a sibling that only begins with the name
        {scratch.path().string(), ""},       // the parent of the temp directory
        {(scratch / "parent/own-root").string(), ""},
    };
    for (const Case& c : cases) {
        ScopedEnv value(kOverride, c.override_value);
        const auto resolved = runtime_root();
        if (c.expected_error.empty()) {
            ASSERT_TRUE(resolved) << c.override_value << ": " << resolved.error_text();
            // canonical() fails on a path that does not exist, so this also shows that the root
            // was created.
            EXPECT_EQ(*resolved, fs::canonical(c.override_value));
        } else {
            ASSERT_FALSE(resolved) << c.override_value;
            EXPECT_EQ(resolved.error_text(), c.expected_error) << c.override_value;
        }
    }
    // A refused override must leave nothing behind, so the temp check has to come before the
    // folder is created.
    EXPECT_FALSE(fs::exists(scratch / "Temp/below"));
}

TEST_F(RuntimeRootTest, FileInTheWayLinksAndUnsafeModes) {
    std::ofstream(scratch / "a-file") << "x";
    fs::create_directories(scratch / "real");
    fs::create_symlink(scratch / "real", scratch / "link");
    // The mode is set by chmod afterwards because the umask would take bits away from a mode given
    // at creation.
    fs::create_directories(scratch / "shared");
    ::chmod((scratch / "shared").c_str(), 0775);

    {
        ScopedEnv value(kOverride, (scratch / "a-file").string());
        const auto resolved = runtime_root();
        ASSERT_FALSE(resolved);
        // Only the start and the closing bracket are fixed, as the part between them is the
        // system's own message.
        EXPECT_TRUE(resolved.error_text().starts_with("Could not create Trevalune runtime root: "));
        EXPECT_TRUE(resolved.error_text().ends_with(")")) << resolved.error_text();
    }
    {
        ScopedEnv value(kOverride, (scratch / "link").string());
        const auto resolved = runtime_root();
        ASSERT_FALSE(resolved);
        // The link leads to a real directory that would be acceptable, so it is the link itself
        // that is refused.
        EXPECT_EQ(resolved.error_text(), "Trevalune runtime root must be a real directory, not a link");
    }
    {
        ScopedEnv value(kOverride, (scratch / "shared").string());
        const auto resolved = runtime_root();
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error_text(),
                  "Trevalune runtime root must be owned by the current user and not writable by group or others");
    }
    // Only a privileged user may give a folder to someone else, so the case is left out for
    // others.
    if (::geteuid() == 0) {
        fs::create_directories(scratch / "foreign");
        ASSERT_EQ(::chown((scratch / "foreign").c_str(), 65534, 65534), 0);
        ScopedEnv value(kOverride, (scratch / "foreign").string());
        EXPECT_FALSE(runtime_root());
    }
}

TEST_F(RuntimeRootTest, LinkAboveTheRootIntoTempIsRefusedAfterResolving) {
    fs::create_symlink(scratch / "Temp", scratch / "innocent");
    // Neither the text of this path nor its last part gives it away: only once "innocent" is
    // resolved does it turn out to be Temp/root.
    ScopedEnv value(kOverride, (scratch / "innocent/root").string());
    const auto resolved = runtime_root();
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error_text(), kTempText);
}

TEST_F(RuntimeRootTest, DeletedRootIsCreatedAgainAndLogPathLiesInLogs) {
    ScopedEnv value(kOverride, (scratch / "rt").string());
    // Asking for the log path creates the root and its logs folder on the way, but not the log
    // file.
    const auto first = diagnostic_log_path();
    ASSERT_TRUE(first) << first.error_text();
    EXPECT_EQ(*first, scratch / "rt/logs/trevalune.log");
    EXPECT_TRUE(fs::is_directory(scratch / "rt/logs"));
    EXPECT_FALSE(fs::exists(*first));
    fs::remove_all(scratch / "rt");
    // The answer may not be remembered from the first call, or the caller would get the path of a
    // folder that is gone.
    ASSERT_TRUE(runtime_root());
    EXPECT_TRUE(fs::is_directory(scratch / "rt"));
}

TEST_F(RuntimeRootTest, LogsDirectoryInTheWay) {
    ScopedEnv value(kOverride, (scratch / "rt").string());
    fs::create_directories(scratch / "rt");
    // The root itself is acceptable here, so the failure comes from the later step and carries
    // that step's own text.
    std::ofstream(scratch / "rt/logs") << "not a directory";
    const auto path = diagnostic_log_path();
    ASSERT_FALSE(path);
    EXPECT_TRUE(path.error_text().starts_with("Could not create Trevalune log directory: ")) << path.error_text();
}

}  // namespace
}  // namespace trevalune::runtime

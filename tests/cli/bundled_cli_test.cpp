/*
 * Runs the status, install and update calls against real processes: small launchers that replay
 * canned answers and log their runs, plus one install through the real npm. A test steers the
 * outcome by what it puts on PATH, which the fixture first points at a scratch folder with nothing
 * in it. The shared run log then shows which programs were started, and leftover_runs() shows that
 * no working folder stayed behind.
 */
#include "cli/bundled_cli.h"

#include <gtest/gtest.h>

#include <string>

#include "cli_fixture.h"
#include "support/unicode.h"

namespace trevalune::cli {
namespace {

using testing::ScopedEnv;
using testing::write_file;

// Set by the build. The tests below expect this file to be named corventis-cli-1.13.39.tgz and to
// install version 1.13.39, so a new package means new literals here.
const std::filesystem::path kShippedPackage = TREVALUNE_BUNDLED_CLI;

class BundledCliTest : public testing::CliTest {
protected:
    // A fake npm on PATH whose "install" does what `behaviour` says.
    void place_fake_npm(const Json& behaviour) {
        place_stand_in(scratch / "bin", "npm", Json{{"commands", {{"install", behaviour}}}});
    }
};

TEST_F(BundledCliTest, StatusReportsThePackageAndTheDetectedCli) {
    // The dump is compared whole, so key order and explicit nulls count; no package is given and
    // no CLI is on PATH yet.
    EXPECT_EQ(to_json(bundled_cli_status(std::nullopt)).dump(),
              R"({"version":"1.13.39","available":false,"installed":false,"installedVersion":null,)"
              R"("installedPath":null,"current":false,"packagePath":null})");
    const auto missing = scratch / "corventis-cli-1.13.39.tgz";
    const BundledCliStatus unavailable = bundled_cli_status(missing);
    EXPECT_FALSE(unavailable.available);
    EXPECT_EQ(unavailable.package_path, missing.string());

    struct Case {
        const char* version_output;
        std::string version;
        bool current;
    };
    // Current means equal to the bundled version, not at least as new: 1.14.0 gives false, while
    // v1.13.39 loses its v and gives true.
    const Case cases[] = {{"corventis 1.14.0", "1.14.0", false}, {"corventis v1.13.39", "1.13.39", true}};
    int round = 0;
    for (const Case& c : cases) {
        const auto folder = scratch / ("cli" + std::to_string(round++));
        const auto cli = place_cli(folder, c.version_output);
        ScopedEnv path("PATH", folder.string());
        const BundledCliStatus status = bundled_cli_status(kShippedPackage);
        EXPECT_TRUE(status.available);
        EXPECT_TRUE(status.installed);
        EXPECT_EQ(status.installed_version, c.version);
        EXPECT_EQ(status.installed_path, cli.string());
        EXPECT_EQ(status.current, c.current);
        EXPECT_EQ(status.package_path, kShippedPackage.string());
    }
}

TEST_F(BundledCliTest, PackageIsCheckedBeforeNpmIsLookedFor) {
    place_fake_npm({{"stdout", "installed\n"}});
    std::filesystem::create_directories(scratch / "folder.tgz");
    for (const auto& package : {scratch / "missing.tgz", scratch / "folder.tgz"})
        EXPECT_EQ(install_bundled_cli(package).error_text(), "Bundled Corventis CLI package was not found.");
    // The fake npm logs its runs, so an empty log proves that it was not started.
    EXPECT_TRUE(runs().empty());

    // From here npm cannot be found, so getting the checksum error shows that the digest is
    // compared before npm is searched for. The digest after "got" is that of a file with no bytes.
    ScopedEnv no_npm("PATH", (scratch / "nothing").string());
    write_file(scratch / "empty.tgz", "");
    EXPECT_EQ(install_bundled_cli(scratch / "empty.tgz").error_text(),
              "Bundled CLI checksum mismatch (expected " + std::string(bundled_cli_expected_digest()) +
                  ", got e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855)");
    // The digest compares without regard to case; then npm is missing.
    std::string upper(bundled_cli_expected_digest());
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(install_bundled_cli(kShippedPackage, upper).error_text(),
              "Node.js/npm is required to install the bundled CLI.");
    EXPECT_TRUE(leftover_runs().empty());
}

TEST_F(BundledCliTest, NpmFailureGivesItsOutputAndNpmGetsAPrivateCopy) {
    place_fake_npm({{"stdout", "npm ERR! code E404\n"}, {"stderr", "npm ERR! failed\n"}, {"exitCode", 1}});
    // Standard output comes first, then standard error, both with their line ends kept.
    EXPECT_EQ(install_bundled_cli(kShippedPackage).error_text(), "npm ERR! code E404\nnpm ERR! failed\n");
    const auto logged = runs();
    ASSERT_EQ(logged.size(), 1u);
    const Json& argv = logged[0]["argv"];
    ASSERT_EQ(argv.size(), 5u);
    EXPECT_EQ(argv[0], "install");
    EXPECT_EQ(argv[1], "--global");
    EXPECT_EQ(argv[2], "--prefix");
    EXPECT_EQ(argv[3], (home / ".local").string());
    const std::string copy = argv[4];
    EXPECT_TRUE(copy.starts_with((scratch / "rt" / "runs" / "install-").string())) << copy;
    EXPECT_TRUE(copy.ends_with("/package/corventis-cli-1.13.39.tgz")) << copy;
    EXPECT_TRUE(leftover_runs().empty());
}

TEST_F(BundledCliTest, InstallVerifiesWhichCliIsActiveAfterNpm) {
    // This npm reports success but installs nothing, so only the probe made afterwards can notice.
    place_fake_npm({{"stdout", "added 1 package\n"}});
    EXPECT_EQ(install_bundled_cli(kShippedPackage).error_text(),
              "npm completed, but Trevalune could not execute any Corventis CLI installation");

    // The active CLI must match the bundled version exactly, so a newer 1.14.0 fails the install
    // too.
    const auto newer = place_cli(scratch / "bin", "corventis 1.14.0");
    EXPECT_EQ(install_bundled_cli(kShippedPackage).error_text(),
              "npm completed, but the active CLI is still 1.14.0 at " + newer.string() + "; expected 1.13.39");
}

TEST_F(BundledCliTest, RealNpmInstallsTheShippedPackageForThisUser) {
    // PATH as it was before the fixture changed it. The node member is initialised ahead of
    // path_variable and makes the first original_path() call, which stores the value for good.
    const auto npm = platform::find_on_path("npm", testing::original_path());
    ASSERT_TRUE(npm.has_value());
    ScopedEnv path("PATH", (scratch / "bin").string() + ":" + std::filesystem::path(*npm).parent_path().string());
    // npm reads npm_config_* variables as settings. Offline means the package must install without
    // fetching anything; the switches below keep notices and extra requests out of the run.
    ScopedEnv offline("npm_config_offline", "true");
    ScopedEnv no_notifier("npm_config_update_notifier", "false");
    ScopedEnv no_audit("npm_config_audit", "false");
    ScopedEnv no_fund("npm_config_fund", "false");
    ScopedEnv cache("npm_config_cache", (scratch / "npm-cache").string());
    ScopedEnv log("CORVENTIS_STANDIN_LOG", log_file.string());  // the installed copy logs its probe

    const auto installed = install_bundled_cli(kShippedPackage);
    ASSERT_TRUE(installed.ok()) << installed.error_text();
    const std::string cli = (home / ".local" / "bin" / "corventis").string();
    const std::string head = "Installed and verified Corventis CLI 1.13.39 at " + cli + ".\n";
    EXPECT_TRUE(installed->starts_with(head)) << *installed;
    EXPECT_NE(installed->find("added 1 package"), std::string::npos) << *installed;
    const auto logged = runs();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["argv"], Json::array({"--version"}));
    EXPECT_TRUE(leftover_runs().empty());
}

TEST_F(BundledCliTest, UpdateReportsTheCliActiveAfterwards) {
    const auto cli =
        place_stand_in(scratch / "bin", "corventis",
                       Json{{"commands", {{"update", {{"stdout", ""}}}, {"--version", {{"stdout", "1.13.40"}}}}}});
    const auto silent = run_update(cli.string());
    ASSERT_TRUE(silent.ok()) << silent.error_text();
    // An empty update output still gets the line break after it, so the text starts with one.
    EXPECT_EQ(*silent, "\nActive CLI verified: 1.13.40 at " + cli.string());

    const auto chatty = place_stand_in(scratch / "other", "corventis",
                                       Json{{"commands", {{"update", {{"stdout", "updated to 2.0.0"}}}}}});
    const auto updated = run_update("  " + chatty.string() + "  ");
    ASSERT_TRUE(updated.ok()) << updated.error_text();
    // The CLI named is the best one detected, not necessarily the one updated.
    EXPECT_EQ(*updated, "updated to 2.0.0\nActive CLI verified: 1.13.40 at " + cli.string());
}

TEST_F(BundledCliTest, UpdateFailuresGiveTheCliOutputOrTheirText) {
    const auto failing =
        place_stand_in(scratch / "elsewhere", "corventis",
                       Json{{"commands", {{"update", {{"stderr", "no network\n"}, {"exitCode", 2}}}}}});
    EXPECT_EQ(run_update(failing.string()).error_text(), "no network\n");

    // Neither this folder nor this name is one that detection looks for, so the update itself
    // works but no active CLI is found afterwards.
    const auto lone = place_stand_in(scratch / "elsewhere", "lone-cli");
    EXPECT_EQ(run_update(lone.string()).error_text(),
              "Update completed, but Trevalune could not execute the updated CLI");

    // Nothing given or found: the wrapper runs the bare name, which the shell cannot find.
    const auto bare = run_update(std::nullopt);
    EXPECT_NE(bare.error_text().find("corventis: not found"), std::string::npos) << bare.error_text();
    EXPECT_TRUE(leftover_runs().empty());
}

}  // namespace
}  // namespace trevalune::cli

/*
 * Checks how a usable CLI is found: version text is parsed into numeric keys, candidate paths are
 * normalized, and the candidates are run with --version so that the best key wins. The parsing and
 * comparing tests start no processes. The discovery tests place launchers in scratch folders,
 * point PATH at them and use the shared run log to tell which candidates were really started.
 */
#include "cli/cli_discovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli_fixture.h"
#include "platform/proc_stat.h"
#include "test_support/poll_until.h"

namespace trevalune::cli {
namespace {

using testing::ScopedEnv;
using testing::write_file;
using Key = std::vector<std::uint64_t>;

TEST(CliVersion, FirstTokenWithThreeNumericPiecesWins) {
    struct Case {
        const char* output;
        std::optional<std::string> text;
        Key key;
    };
    // A token may have other characters at its ends, such as v, brackets or -beta, but not in the
    // middle: in 1.13.39-beta.2 the third piece is 39-beta, so there is no version. The text keeps
    // the plus in 1.+2.3 while the key reads that piece as 2. Pieces are 64-bit:
    // 18446744073709551615 is the largest that fits, and one more gives no version rather than
    // wrapping round.
    const Case cases[] = {
        {"corventis 1.13.39\n", "1.13.39", {1, 13, 39}},
        {"v1.13.39", "1.13.39", {1, 13, 39}},
        {"corventis (1.13.39)", "1.13.39", {1, 13, 39}},
        {"1.13.39-beta", "1.13.39", {1, 13, 39}},
        {"cli 1.2 build 1.13.39.0 1.14.0", "1.13.39.0", {1, 13, 39, 0}},
        {"+1.+2.3", "1.+2.3", {1, 2, 3}},
        {"version\xC2\xA0"
         "2.0.1",
         "2.0.1",
         {2, 0, 1}},
        {"18446744073709551615.0.0", "18446744073709551615.0.0", {18446744073709551615ull, 0, 0}},
        {"1.13", std::nullopt, {}},
        {"1.13.39-beta.2", std::nullopt, {}},
        {"1.13.39.", std::nullopt, {}},
        {"1..3", std::nullopt, {}},
        {"18446744073709551616.0.0", std::nullopt, {}},
        {"no version here", std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto version = parse_cli_version(c.output);
        ASSERT_EQ(version.has_value(), c.text.has_value()) << c.output;
        if (!version) continue;
        EXPECT_EQ(version->text, *c.text) << c.output;
        EXPECT_EQ(version->key, c.key) << c.output;
    }
}

TEST(CliVersion, KeysCompareAsNumbersAndALongerKeyWinsATie) {
    EXPECT_TRUE(version_key_greater({1, 13, 39, 0}, {1, 13, 39}));
    EXPECT_TRUE(version_key_greater({1, 14, 0}, {1, 13, 99}));
    EXPECT_TRUE(version_key_greater({1, 13, 100}, {1, 13, 99}));
    // Equal keys are not greater, which lets an earlier candidate keep its place on a tie.
    EXPECT_FALSE(version_key_greater({1, 13, 39}, {1, 13, 39}));
    EXPECT_FALSE(version_key_greater({1, 13, 39}, {1, 13, 39, 0}));
    EXPECT_FALSE(version_key_greater({0, 99, 99}, {1, 0, 0}));
}

class DiscoveryTest : public testing::CliTest {};

TEST_F(DiscoveryTest, NormalizeFollowsTheExtensionRules) {
    const auto dir = scratch / "n";
    write_file(dir / "both.cmd", "");
    write_file(dir / "both.exe", "");
    write_file(dir / "both", "");
    write_file(dir / "exe-only.exe", "");
    place_script(dir, "plain", "exit 0\n");
    write_file(dir / "not-executable", "");
    std::filesystem::create_directories(dir / "folder");
    struct Case {
        std::filesystem::path in;
        std::optional<std::filesystem::path> out;
    };
    // With all three files present, the .cmd one comes before the others. A path that already ends
    // in .cmd, .ps1 or .bat, in capitals or not, is returned unchanged even when no such file
    // exists.
    const Case cases[] = {
        {dir / "both", dir / "both.cmd"},
        {dir / "exe-only", dir / "exe-only.exe"},
        {dir / "plain", dir / "plain"},
        {dir / "not-executable", std::nullopt},
        {dir / "folder", std::nullopt},
        {dir / "missing", std::nullopt},
        {dir / "missing.CMD", dir / "missing.CMD"},
        {dir / "missing.Ps1", dir / "missing.Ps1"},
        {dir / "missing.bat", dir / "missing.bat"},
        {dir / "tool.sh", std::nullopt},
        {dir / "tool.", std::nullopt},
        {dir / ".plain", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_cli_path(c.in), c.out) << c.in;
}

TEST_F(DiscoveryTest, ResolvePrefersTheTrimmedPathThenDetectionThenTheBareName) {
    const auto dir = scratch / "r";
    write_file(dir / "cli.exe", "");
    struct Case {
        std::optional<std::string> preferred;
        std::string resolved;
    };
    // A given path is trimmed and normalized; when that finds nothing, the trimmed path itself is
    // used, not another CLI. Blanks alone count as no path given, which leads to detection and, as
    // PATH holds no CLI yet, to the bare name.
    const Case cases[] = {
        {"  " + (dir / "cli").string() + "\t", (dir / "cli.exe").string()},
        {(dir / "nothing").string(), (dir / "nothing").string()},
        {" /opt/x/corventis.CMD ", "/opt/x/corventis.CMD"},
        {"/opt/x/corventis.sh", "/opt/x/corventis.sh"},
        {"  \t ", "corventis"},
        {std::nullopt, "corventis"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_cli_command(c.preferred), c.resolved) << c.preferred.value_or("(none)");
    EXPECT_TRUE(runs().empty());

    ScopedEnv path("PATH", (scratch / "bin").string());
    const auto cli = place_cli(scratch / "bin", "corventis 1.13.39\n");
    EXPECT_EQ(resolve_cli_command("   "), cli.string());
}

TEST_F(DiscoveryTest, HighestVersionWinsAndATieKeepsTheEarlierCandidate) {
    struct Case {
        std::vector<std::string> versions;  // one folder each, in PATH order
        std::size_t winner;
        std::string version;
    };
    const Case cases[] = {
        {{"corventis 1.13.39", "corventis 1.14.0"}, 1, "1.14.0"},
        {{"corventis 1.13.39", "v1.13.39"}, 0, "1.13.39"},
        {{"1.13", "corventis 1.13.39.0", "corventis 1.13.39"}, 1, "1.13.39.0"},
    };
    int round = 0;
    for (const Case& c : cases) {
        std::vector<std::string> folders;
        for (std::size_t i = 0; i < c.versions.size(); ++i) {
            folders.push_back((scratch / ("round" + std::to_string(round) + "-" + std::to_string(i))).string());
            place_cli(folders.back(), c.versions[i]);
        }
        ++round;
        std::string path_list;
        for (const auto& folder : folders) path_list += (path_list.empty() ? "" : ":") + folder;
        ScopedEnv path("PATH", path_list);
        const auto detected = detect_best_cli();
        ASSERT_TRUE(detected.has_value());
        EXPECT_EQ(detected->path, folders[c.winner] + "/corventis");
        EXPECT_EQ(detected->version, c.version);
    }
}

TEST_F(DiscoveryTest, PerUserInstallComesFirstAndEachPathIsProbedOnce) {
    const auto user_cli = place_cli(home / ".local" / "bin", "corventis 1.13.39");
    const auto path_cli = place_cli(scratch / "bin", "corventis 1.13.39");
    // A copy that prints a version but fails, and one beside a launcher it normalizes to.
    place_stand_in(scratch / "failing", "corventis",
                   Json{{"commands", {{"--version", {{"stdout", "corventis 9.9.9"}, {"exitCode", 1}}}}}});
    const std::string bin = (scratch / "bin").string();
    // The per-user folder stands last here yet wins the tie, so it is tried ahead of PATH. The
    // failing copy's 9.9.9 would beat both if its exit code were ignored.
    ScopedEnv path("PATH",
                   bin + ":" + (scratch / "failing").string() + ":" + bin + ":" + (home / ".local" / "bin").string());
    const auto detected = detect_best_cli();
    ASSERT_TRUE(detected.has_value());
    EXPECT_EQ(detected->path, user_cli.string());
    EXPECT_EQ(runs().size(), 3u);  // the user copy, the PATH copy, the failing one: no path twice
}

TEST_F(DiscoveryTest, RelativeAndEmptyPathEntriesAreNeverSearched) {
    const auto cwd = scratch / "cwd";
    place_cli(cwd, "corventis 1.13.39");
    place_cli(cwd / "bin", "corventis 1.13.39");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(cwd);
    // A shell takes an empty PATH entry as the current folder, just like ".", and looks up "bin"
    // from there. A CLI waits in both places, so searching either would find one.
    ScopedEnv path("PATH", ":bin:.::");
    const auto detected = detect_best_cli();
    // The current folder belongs to the whole process, so it is put back before the checks and
    // before the scratch folder goes.
    std::filesystem::current_path(previous);
    EXPECT_FALSE(detected.has_value());
    EXPECT_TRUE(runs().empty());
}

TEST_F(DiscoveryTest, ProbeThatHangsIsDroppedAfterEightSecondsWithNothingLeft) {
    // The 20 s answer is far past the limit, and its 2.0.0 would win if it were awaited.
    place_stand_in(scratch / "slow", "corventis",
                   Json{{"commands", {{"--version", {{"delayMs", 20000}, {"stdout", "2.0.0"}}}}}});
    const auto quick = place_cli(scratch / "bin", "corventis 1.13.39");
    ScopedEnv path("PATH", (scratch / "slow").string() + ":" + (scratch / "bin").string());
    const auto started = std::chrono::steady_clock::now();
    const auto detected = detect_best_cli();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    ASSERT_TRUE(detected.has_value());
    EXPECT_EQ(detected->path, quick.string());
    const auto logged = runs();
    ASSERT_EQ(logged.size(), 2u);
    // The slow folder comes first on PATH, so the first record is its run. The launcher replaces
    // itself with node, so this pid is the launcher's own and no shell is left in front of it.
    const pid_t slow_pid = logged[0]["pid"].get<pid_t>();
    EXPECT_TRUE(testing::poll_until([&] {
        const auto stat = platform::read_proc_stat(slow_pid);
        return !stat || stat->state == 'Z';
    }));
    EXPECT_TRUE(leftover_runs().empty());
}

TEST_F(DiscoveryTest, NothingInstalledFindsNothing) {
    EXPECT_FALSE(detect_best_cli().has_value());
    EXPECT_EQ(resolve_cli_command(std::nullopt), "corventis");
}

}  // namespace
}  // namespace trevalune::cli

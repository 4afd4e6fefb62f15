/*
 * Runs detect_package_script and find_check_script over a table of package.json texts, each in its
 * own folder, then checks malformed JSON and a named pipe. The first takes the folder as text and
 * the second as a path. Finding nothing is an empty optional inside a good result; only malformed
 * JSON is an error here.
 */
#include "cli/package_scripts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace trevalune::cli {
namespace {
using trevalune::testing::ScratchDir;
using trevalune::testing::write_file;

TEST(PackageScripts, StartAndCheckScriptTable) {
    ScratchDir scratch;
    struct Case {
        const char* what;
        std::optional<std::string> package_json;  // nullopt: no file
        std::optional<std::string> start;
        std::optional<std::string> check;
    };
    // dev wins over start, serve over preview and lint over typecheck, although each loser is
    // listed first. Only the key counts: a start of 1 still gives "npm start".
    const Case cases[] = {
        {"start and dev, start first", R"({"scripts":{"start":"x","dev":"y","build":"z"}})", "npm run dev", "build"},
        {"only start", R"({"scripts":{"start":1}})", "npm start", std::nullopt},
        {"only preview", R"({"scripts":{"preview":null,"typecheck":"t","lint":"l"}})", "npm run preview", "lint"},
        {"serve before preview", R"({"scripts":{"preview":"p","serve":"s","check":"c"}})", "npm run serve", "check"},
        {"scripts an array", R"({"scripts":["dev","lint"]})", std::nullopt, std::nullopt},
        {"no scripts", R"({"name":"x"})", std::nullopt, std::nullopt},
        {"not an object", R"([1, 2])", std::nullopt, std::nullopt},
        {"no package.json", std::nullopt, std::nullopt, std::nullopt},
        {"not UTF-8 reads as none", std::string("{\"scripts\":{\"dev\":\"\xff\"}}"), std::nullopt, std::nullopt},
    };
    int index = 0;
    for (const Case& c : cases) {
        const auto dir = scratch / ("p" + std::to_string(index++));
        std::filesystem::create_directories(dir);
        if (c.package_json) write_file(dir / "package.json", *c.package_json);
        // The folder is found only if the blanks and the newline around its path are trimmed.
        EXPECT_EQ(detect_package_script("  " + dir.string() + "\n").value(), c.start) << c.what;
        EXPECT_EQ(find_check_script(dir).value(), c.check) << c.what;
    }

    write_file(scratch / "bad/package.json", "{");
    const auto bad = detect_package_script((scratch / "bad").string());
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error_text().starts_with("Invalid package.json: ")) << bad.error_text();
    EXPECT_EQ(find_check_script(scratch / "bad").error_text(), bad.error_text());

    // A pipe planted as package.json is not waited on.
    std::filesystem::create_directories(scratch / "fifo");
    // Opening a pipe to read normally blocks until a writer comes, and none does here.
    ASSERT_EQ(::mkfifo((scratch / "fifo/package.json").c_str(), 0600), 0);
    EXPECT_EQ(detect_package_script((scratch / "fifo").string()).value(), std::nullopt);
}

}  // namespace
}  // namespace trevalune::cli

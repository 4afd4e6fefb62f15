/*
 * Saves provider settings over an unusable config file and checks where the key may appear. It has
 * to reach the new file, but neither the command's answers nor the log. HOME points into the
 * scratch folder for each test, so the commands work on the same file that the test reads.
 */
#include <gtest/gtest.h>

#include "test_support/app_fixture.h"
#include "test_support/files.h"

namespace trevalune {
namespace {
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

class ProviderCommandsTest : public testing::AppTest {
protected:
    ScopedEnv home{"HOME", (scratch / "home").string()};
    const std::filesystem::path file = scratch / "home/.config/corventis/config.yaml";
};

TEST_F(ProviderCommandsTest, SaveAndStatusAnswerWithoutTheKey) {
    write_file(file, "byok: [not, a, mapping]\n");  // unusable: kept aside on save, and logged
    const Answer saved =
        call("set_byok_config", Json{{"apiKey", " sk-live-123 "}, {"baseUrl", "https://b"}, {"model", "m"}});
    ASSERT_TRUE(saved.resolved) << saved.error;
    // Only hasApiKey tells of the key. The path is spliced in without escaping, so it must hold no
    // character that JSON would escape.
    const std::string expected =
        R"({"hasApiKey":true,"baseUrl":"https://b","model":"m","configPath":")" + file.string() + "\"}";
    EXPECT_EQ(to_compact_json(saved.value), expected);
    const Answer status = call("get_byok_status");
    ASSERT_TRUE(status.resolved) << status.error;
    EXPECT_EQ(to_compact_json(status.value), expected);

    const std::string log = read_file(scratch / "rt/logs/trevalune.log");
    EXPECT_NE(log.find("config.yaml could not be used ("), std::string::npos) << log;
    EXPECT_EQ(log.find("sk-live"), std::string::npos);
    // The blanks around the key are dropped before it is stored: " sk-live-123 " becomes
    // "sk-live-123".
    EXPECT_NE(read_file(file).find("api_key: \"sk-live-123\""), std::string::npos);

    // The error names the type but leaves out 12345, because a value sent as the key must not be
    // quoted back.
    const Answer bad = call("set_byok_config", Json{{"apiKey", 12345}, {"baseUrl", "b"}, {"model", "m"}});
    EXPECT_EQ(bad.error,
              "invalid args `apiKey` for command `set_byok_config`: invalid type: integer, expected a string");
}

}  // namespace
}  // namespace trevalune

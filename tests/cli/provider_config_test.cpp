/*
 * Checks how the provider settings are parsed from YAML, written back as text and saved below
 * HOME. The parse tests work on strings alone; the fixture tests point HOME at a scratch folder
 * and go through byok_status, save_byok_config and read_v4_config. A file that cannot be used
 * reads as the defaults and is moved aside, unchanged, by the next save. A failed save leaves no
 * temporary file, and saves made at the same time do not mix.
 */
#include "cli/provider_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <vector>

#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace trevalune::cli {
namespace {
namespace fs = std::filesystem;
using trevalune::testing::entries_of;
using trevalune::testing::read_file;
using trevalune::testing::ScopedEnv;
using trevalune::testing::ScratchDir;
using trevalune::testing::write_file;

class ProviderConfigTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    // The config path follows HOME, so these tests stay away from the real user's file. scratch
    // has to be declared before it.
    ScopedEnv home{"HOME", (scratch / "home").string()};
    fs::path file() const { return scratch / "home/.config/corventis/config.yaml"; }
    fs::path folder() const { return scratch / "home/.config/corventis"; }
};

// What a text reads as; nullopt where the file is unusable (so the defaults stand in for it).
struct ReadCase {
    const char* what;
    std::string yaml;
    std::optional<std::string> api_key;  // nullopt: unusable
    // This and version are what a text that says nothing about them must give, so a row names them
    // only when it differs.
    std::string cloud_model = "corventis-cloud-v4";
    std::int64_t version = 1;
};

TEST(ProviderConfigParse, ReadingRulesTable) {
    // A scalar meant for a string is taken by its text, so null gives "null"; version needs an
    // unquoted integer. An absent section keeps its defaults, while one that is present starts
    // empty: cloud with only base_url has the model "". A section with no value counts as an empty
    // mapping, but ~ or null written out does not. In the alias bomb each level holds ten of the
    // one before, so e would expand to 100,000 scalars.
    const ReadCase cases[] = {
        {"nested values", "byok:\n  api_key: sk-1\n  base_url: https://x\n  model: m\n", "sk-1"},
        {"key with no value is empty", "byok:\n  api_key:\n", ""},
        {"null is the text null", "byok:\n  api_key: null\n", "null"},
        {"tilde is the text ~", "byok:\n  api_key: ~\n", "~"},
        {"a number is its text", "byok:\n  api_key: 123\n", "123"},
        {"a boolean is its text", "byok:\n  api_key: true\n", "true"},
        {"quoted", "byok:\n  api_key: \"a: b # c\"\n", "a: b # c"},
        {"byok: alone is an empty mapping", "byok:\n", ""},
        {"cloud: alone empties both fields", "cloud:\n", "", ""},
        {"cloud with only base_url", "cloud:\n  base_url: https://c\n", "", ""},
        {"cloud: ~ is no mapping", "cloud: ~\n", std::nullopt},
        {"cloud: null is no mapping", "cloud: null\n", std::nullopt},
        {"byok: a scalar is no mapping", "byok: sk\n", std::nullopt},
        {"a list for a string", "byok:\n  api_key: [1, 2]\n", std::nullopt},
        {"version a plain integer", "version: 7\n", "", "corventis-cloud-v4", 7},
        {"version in hex", "version: 0x10\n", "", "corventis-cloud-v4", 16},
        {"version quoted", "version: \"1\"\n", std::nullopt},
        {"version a fraction", "version: 1.5\n", std::nullopt},
        {"version empty", "version:\n", std::nullopt},
        {"duplicate at the top", "version: 1\nversion: 2\n", std::nullopt},
        {"duplicate inside byok", "byok:\n  model: a\n  model: b\n", std::nullopt},
        {"keys are case-sensitive", "BYOK:\n  api_key: sk\n", ""},
        {"unknown keys skipped", "extra: {a: [1, 2]}\nbyok:\n  api_key: k\n  colour: red\n", "k"},
        {"anchors followed", "base: &b\n  api_key: from-anchor\nbyok: *b\n", "from-anchor"},
        {"not a mapping", "- a\n- b\n", std::nullopt},
        {"YAML garbage", "byok: [unclosed\n", std::nullopt},
        {"two documents", "byok: {}\n---\nbyok: {}\n", std::nullopt},
        {"a complex key", "? [a, b]\n: c\n", std::nullopt},
        {"alias bomb",
         "a: &a [x, x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
         "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
         "e: [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\n",
         std::nullopt},
    };
    for (const ReadCase& c : cases) {
        const auto parsed = parse_v4_config(c.yaml);
        if (!c.api_key) {
            EXPECT_FALSE(parsed) << c.what;
            continue;
        }
        ASSERT_TRUE(parsed) << c.what << ": " << parsed.error_text();
        EXPECT_EQ(parsed->byok.api_key, *c.api_key) << c.what;
        EXPECT_EQ(parsed->cloud.model, c.cloud_model) << c.what;
        EXPECT_EQ(parsed->version, c.version) << c.what;
    }
}

TEST(ProviderConfigParse, WrittenTextReadsBackWithEveryUnknownKey) {
    const std::string original =
        "# the agent's comment\n"
        "telemetry: off\n"
        "version: 3\n"
        "cloud:\n  base_url: https://c\n  region: eu-west\n"
        "byok:\n  api_key: \"sk-\\\"quoted\\\"\\n\"\n  extra_list:\n    - 1\n    - name: x\n      deep: [a, b]\n"
        "empty_map: {}\nempty_list: []\nnothing:\nliteral: |\n  two\n  lines\n"
        "strange key: \"\\u0085 \\u2028 tab\\t\"\n";
    const auto parsed = parse_v4_config(original);
    ASSERT_TRUE(parsed) << parsed.error_text();
    const std::string written = write_v4_config(*parsed);
    // Known keys come first in a fixed order, though telemetry stood before version, and a
    // section's unknown keys follow its known ones. The missing default_agent is filled in, while
    // model is empty because cloud was present without one.
    EXPECT_TRUE(
        written.starts_with("version: 3\ndefault_agent: \"v3\"\ndefault_v4_provider: \"cloud\"\ncloud:\n"
                            "  base_url: \"https://c\"\n  model: \"\"\n  region: eu-west\n"))
        << written;
    const auto again = parse_v4_config(written);
    ASSERT_TRUE(again) << again.error_text() << "\n" << written;
    // Writing is stable: a second round changes nothing.
    EXPECT_EQ(write_v4_config(*again), written);
    EXPECT_EQ(again->byok.api_key, "sk-\"quoted\"\n");
    // The six are telemetry, empty_map, empty_list, nothing, literal and strange key. region and
    // extra_list stay inside their own sections.
    ASSERT_EQ(again->other_keys.size(), 6u);
    EXPECT_EQ(again->other_keys[0].key, "telemetry");
    EXPECT_TRUE(again->other_keys[0].value.plain);  // still the agent's boolean, not a string
    const YamlNode* literal = nullptr;
    for (const auto& [key, value] : again->other_keys)
        if (key == "literal") literal = &value;
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->text, "two\nlines\n");
    EXPECT_TRUE(again->other_keys.back().key == "strange key");
    // The bytes are U+0085 and U+2028 in UTF-8. YAML 1.1 treats both as line breaks, so written
    // raw in a quoted string they could be folded away.
    EXPECT_EQ(again->other_keys.back().value.text, "\xc2\x85 \xe2\x80\xa8 tab\t");
}

TEST_F(ProviderConfigTest, MissingFileThenFirstSave) {
    // A missing file is not an error: the status reports no key and the path a save will use.
    const auto status = byok_status();
    ASSERT_TRUE(status) << status.error_text();
    EXPECT_EQ(to_json(*status).dump(),
              R"({"hasApiKey":false,"baseUrl":"","model":"","configPath":")" + file().string() + "\"}");

    const auto saved = save_byok_config(std::string("  sk-secret  "), "  https://byok.example/v1 ", " m1 ", false);
    ASSERT_TRUE(saved) << saved.error_text();
    // The status tells whether a key is stored, not the key itself. The base URL and model come
    // back trimmed.
    EXPECT_EQ(to_json(saved->status).dump(),
              R"({"hasApiKey":true,"baseUrl":"https://byok.example/v1","model":"m1","configPath":")" + file().string() +
                  "\"}");
    EXPECT_FALSE(saved->notice);
    EXPECT_EQ(
        read_file(file()),
        "version: 1\ndefault_agent: \"v3\"\ndefault_v4_provider: \"cloud\"\n"
        "cloud:\n  base_url: \"https://gateway.corventis.io\"\n  model: \"corventis-cloud-v4\"\n"
        "v3_local:\n  base_url: \"https://edge.corventis.io/v1/inference-edge\"\n  model: \"corventis-local-v3\"\n"
        "byok:\n  api_key: \"sk-secret\"\n  base_url: \"https://byok.example/v1\"\n  model: \"m1\"\n");
    // The file holds the key in plain text, so only its owner may read it: 0600, and 0700 for the
    // folder.
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(folder()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(entries_of(folder()), std::vector<std::string>{"config.yaml"});  // no temporary file left
    EXPECT_EQ(to_json(byok_status().value()), to_json(saved->status));
}

TEST_F(ProviderConfigTest, KeyRulesOfTheSave) {
    ASSERT_TRUE(save_byok_config(std::string("sk-1"), "u", "m", false));
    struct Step {
        const char* what;
        std::optional<std::string> key;
        bool clear;
        std::string stored;
    };
    // The steps build on each other: sk-1 survives the first two, sk-2 replaces it in the third,
    // and the fourth clears that. A blank key means keep, so clearing needs the flag.
    const Step steps[] = {
        {"blank key keeps the stored one", std::string("   "), false, "sk-1"},
        {"no key keeps it", std::nullopt, false, "sk-1"},
        {"a new key replaces it, trimmed", std::string("\tsk-2 "), false, "sk-2"},
        {"clear ignores the key given", std::string("sk-3"), true, ""},
    };
    for (const Step& s : steps) {
        // Unlike a blank key, an empty base URL or model is stored as it is, so the "u" of the
        // first save goes.
        const auto saved = save_byok_config(s.key, "", "", s.clear);
        ASSERT_TRUE(saved) << s.what << ": " << saved.error_text();
        EXPECT_EQ(read_v4_config(file()).config.byok.api_key, s.stored) << s.what;
        EXPECT_EQ(saved->status.has_api_key, !s.stored.empty()) << s.what;
        EXPECT_EQ(saved->status.base_url, "") << s.what;
    }
    // Without the quotes YAML would drop the blanks, and the has_api_key rule would not be tested.
    write_file(file(), "byok:\n  api_key: '   '\n");
    EXPECT_FALSE(byok_status()->has_api_key);  // a stored key of blanks is no key
}

TEST_F(ProviderConfigTest, UnusableFileIsKeptAsideOnSave) {
    const std::string duplicate = "byok:\n  api_key: sk-old\n  api_key: sk-other\n";
    write_file(file(), duplicate);
    EXPECT_FALSE(byok_status()->has_api_key);  // read as the defaults
    const auto saved = save_byok_config(std::string("sk-new"), "u", "m", false);
    ASSERT_TRUE(saved) << saved.error_text();
    ASSERT_TRUE(saved->notice);
    EXPECT_EQ(saved->notice->find("sk-"), std::string::npos) << *saved->notice;  // the reason, not the key
    const auto names = entries_of(folder());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "config.yaml");
    EXPECT_TRUE(names[1].starts_with("config.yaml.unreadable-")) << names[1];
    // The old bytes are kept exactly, so both old keys can still be got back by hand.
    EXPECT_EQ(read_file(folder() / names[1]), duplicate);
    EXPECT_EQ(read_v4_config(file()).config.byok.api_key, "sk-new");
}

TEST_F(ProviderConfigTest, FailuresAndConcurrentSaves) {
    // A file where the folder belongs.
    write_file(scratch / "home/.config/corventis", "not a folder");
    const auto blocked = save_byok_config(std::string("sk"), "u", "m", false);
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error_text().starts_with("Failed to create config directory: ")) << blocked.error_text();
    EXPECT_EQ(blocked.error_text().find("sk"), std::string::npos);
    fs::remove(scratch / "home/.config/corventis");

    // A folder where the file belongs: the rename over it fails and the temporary file goes.
    fs::create_directories(file() / "inside");
    const auto renamed = save_byok_config(std::string("sk"), "u", "m", false);
    ASSERT_FALSE(renamed);
    EXPECT_TRUE(renamed.error_text().starts_with("Failed to save config file: ")) << renamed.error_text();
    // The config.yaml left here is the folder planted above; it is neither replaced nor moved
    // aside.
    EXPECT_EQ(entries_of(folder()), std::vector<std::string>{"config.yaml"});
    fs::remove_all(file());

    std::vector<std::future<bool>> saves;
    for (int i = 0; i < 8; ++i)
        saves.push_back(std::async(std::launch::async, [i] {
            // Each thread stores a pair with the same number, such as sk-5 with u5. i is captured
            // by value because the loop moves on while the thread runs.
            return save_byok_config("sk-" + std::to_string(i), "u" + std::to_string(i), "m", false).ok();
        }));
    for (auto& save : saves) EXPECT_TRUE(save.get());
    const V4ConfigRead last = read_v4_config(file());
    EXPECT_FALSE(last.unusable);
    // substr(3) drops "sk-", so sk-5 has to stand with u5; any other pair would mix two saves.
    // Which save comes last is left open.
    EXPECT_EQ(last.config.byok.base_url, "u" + last.config.byok.api_key.substr(3));  // one save whole
    EXPECT_EQ(entries_of(folder()), std::vector<std::string>{"config.yaml"});
}

}  // namespace
}  // namespace trevalune::cli

/*
 * Pins how JSON from the page turns into the spawn options and write payload records, with the
 * exact text of the decoding errors. Both records are accepted as objects, matched by key, and as
 * arrays, matched by position. Each test parses its own literals and shares no state with the
 * others. The last one goes the other way, from an event to its text.
 */
#include "pty/pty_records.h"

#include <gtest/gtest.h>

namespace trevalune {
namespace {

TEST(PtySpawnOptionsDecoding, ObjectWithEveryKey) {
    // The unknown key `extra` must not make the decoding fail.
    const auto options = decode_json<PtySpawnOptions>(Json::parse(
        R"({"cwd":"/w","shell":"/bin/sh","cols":80,"rows":24,"env":{"B":"2","A":"1"},"args":["-l"],"extra":1})"));
    ASSERT_TRUE(options.ok()) << options.error_text();
    EXPECT_EQ(options->cwd, "/w");
    EXPECT_EQ(options->shell, "/bin/sh");
    EXPECT_EQ(options->cols, 80);
    EXPECT_EQ(options->rows, 24);
    using Env = std::vector<std::pair<std::string, std::string>>;
    // Pairs in a vector compare by order too, so going through a sorted map, which puts A before
    // B, would fail here.
    EXPECT_EQ(options->env, (Env{{"B", "2"}, {"A", "1"}}));  // the page's order
    EXPECT_EQ(options->args, std::vector<std::string>{"-l"});
}

TEST(PtySpawnOptionsDecoding, NullAndMissingOptionalKeysAreNotGiven) {
    // Three spellings of one record: keys left out, keys set to null, and the array form, where
    // cols and rows are the third and fourth elements.
    for (const char* text :
         {R"({"cols":1,"rows":2})", R"({"cwd":null,"shell":null,"cols":1,"rows":2,"env":null,"args":null})",
          R"([null,null,1,2,null,null])"}) {
        const auto options = decode_json<PtySpawnOptions>(Json::parse(text));
        ASSERT_TRUE(options.ok()) << text << ": " << options.error_text();
        // Tests presence, not content: an empty string or list would count as given.
        EXPECT_FALSE(options->cwd || options->shell || options->env || options->args) << text;
        EXPECT_EQ(options->cols, 1);
        EXPECT_EQ(options->rows, 2);
    }
}

TEST(PtySpawnOptionsDecoding, Errors) {
    struct Case {
        const char* json;
        const char* error;
    };
    // A u16 ends at 65535, so 70000 and -1 are integers with a bad value, while "80" and 80.5 have
    // the wrong type. The array form needs six elements, nulls included: two are too few and seven
    // too many.
    const Case cases[] = {
        {R"({"rows":24})", "missing field `cols`"},
        {R"({"cols":80})", "missing field `rows`"},
        {R"({"cols":"80","rows":24})", R"(invalid type: string "80", expected u16)"},
        {R"({"cols":70000,"rows":24})", "invalid value: integer `70000`, expected u16"},
        {R"({"cols":-1,"rows":24})", "invalid value: integer `-1`, expected u16"},
        {R"({"cols":80.5,"rows":24})", "invalid type: floating point `80.5`, expected u16"},
        {R"({"cols":80,"rows":24,"env":{"A":1}})", "invalid type: integer `1`, expected a string"},
        {R"({"cols":80,"rows":24,"env":["A"]})", "invalid type: sequence, expected a map"},
        {R"({"cols":80,"rows":24,"args":"-l"})", R"(invalid type: string "-l", expected a sequence)"},
        {R"(["/w","/bin/sh"])", "invalid length 2, expected struct PtySpawnOptions with 6 elements"},
        {R"([null,null,1,2,null,null,7])", "invalid length 7, expected fewer elements in array"},
        {R"("options")", R"(invalid type: string "options", expected struct PtySpawnOptions)"},
    };
    for (const Case& c : cases) {
        const auto options = decode_json<PtySpawnOptions>(Json::parse(c.json));
        ASSERT_FALSE(options.ok()) << c.json;
        EXPECT_EQ(options.error_text(), c.error) << c.json;
    }
}

TEST(PtyWritePayloadDecoding, ObjectArrayAndErrors) {
    // The object lists `data` first and the array has `id` first, so keys and positions are each
    // put to use.
    for (const char* text : {R"({"data":"ls\r","id":"abc","other":true})", R"(["abc","ls\r"])"}) {
        const auto payload = decode_json<PtyWritePayload>(Json::parse(text));
        ASSERT_TRUE(payload.ok()) << payload.error_text();
        EXPECT_EQ(payload->id, "abc");
        EXPECT_EQ(payload->data, "ls\r");
    }
    EXPECT_EQ(decode_json<PtyWritePayload>(Json::parse(R"({"id":"abc"})")).error_text(), "missing field `data`");
    EXPECT_EQ(decode_json<PtyWritePayload>(Json::parse(R"({"data":""})")).error_text(), "missing field `id`");
    EXPECT_EQ(decode_json<PtyWritePayload>(Json::parse(R"(["abc"])")).error_text(),
              "invalid length 1, expected struct PtyWritePayload with 2 elements");
}

TEST(PtyEvents, SerializedWithTheirKeysInOrder) {
    // An absent code is written as null, not left out. Comparing text also checks the key order.
    EXPECT_EQ(to_compact_json(to_json(PtyExitEvent{"i", std::nullopt})), R"({"id":"i","code":null})");
}

}  // namespace
}  // namespace trevalune

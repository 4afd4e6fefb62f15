#include "support/json.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace trevalune {
namespace {

// A small record with every kind of field the decoding rules distinguish.
struct Sample {
    std::string id;
    std::uint16_t count = 0;
    std::optional<std::string> note;
    std::vector<std::string> tags;
};

}  // namespace

template <>
struct JsonDecoder<Sample> {
    static Result<Sample> decode(const Json& value) {
        TRY_ASSIGN(RecordFields fields, RecordFields::open(value, "Sample", {"id", "count", "note", "tags"}));
        Sample sample;
        TRY_ASSIGN(sample.id, fields.required<std::string>("id"));
        TRY_ASSIGN(sample.count, fields.required<std::uint16_t>("count"));
        TRY_ASSIGN(sample.note, fields.optional<std::string>("note"));
        TRY_ASSIGN(sample.tags, fields.required<std::vector<std::string>>("tags"));
        return sample;
    }
};

namespace {

TEST(JsonRecord, AcceptsKeysInAnyOrderSkipsUnknownAndArrayForm) {
    const auto shuffled = decode_json<Sample>(Json::parse(R"({"tags":["a"],"extra":{"x":1},"count":3,"id":"w"})"));
    ASSERT_TRUE(shuffled) << shuffled.error_text();
    EXPECT_EQ(shuffled->id, "w");
    EXPECT_EQ(shuffled->count, 3);
    EXPECT_FALSE(shuffled->note.has_value());

    const auto with_null = decode_json<Sample>(Json::parse(R"({"id":"w","count":0,"note":null,"tags":[]})"));
    ASSERT_TRUE(with_null);
    EXPECT_FALSE(with_null->note.has_value());

    const auto as_array = decode_json<Sample>(Json::parse(R"(["w", 7, "n", ["t"]])"));
    ASSERT_TRUE(as_array) << as_array.error_text();
    EXPECT_EQ(as_array->count, 7);
    EXPECT_EQ(as_array->note, "n");
    EXPECT_EQ(as_array->tags, std::vector<std::string>{"t"});
}

TEST(JsonRecord, CountsBuiltInCodeDecodeLikeParsedOnes) {
    // Json{{"count", 80}} stores a signed integer; it must read like the parsed text 80.
    const Json built = {{"id", "w"}, {"count", 80}, {"tags", Json::array()}};
    const auto decoded = decode_json<Sample>(built);
    ASSERT_TRUE(decoded) << decoded.error_text();
    EXPECT_EQ(decoded->count, 80);
    EXPECT_EQ(decode_json<std::uint64_t>(Json(-3)).error_text(), "invalid value: integer `-3`, expected u64");
}

TEST(JsonRecord, ErrorTexts) {
    struct Case {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"count":1,"tags":[]})", "missing field `id`"},
        {R"({"id":5,"count":1,"tags":[]})", "invalid type: integer `5`, expected a string"},
        {R"({"id":null,"count":1,"tags":[]})", "invalid type: null, expected a string"},
        {R"({"id":"a","count":70000,"tags":[]})", "invalid value: integer `70000`, expected u16"},
        {R"({"id":"a","count":-1,"tags":[]})", "invalid value: integer `-1`, expected u16"},
        {R"({"id":"a","count":1.5,"tags":[]})", "invalid type: floating point `1.5`, expected u16"},
        {R"({"id":"a","count":"2","tags":[]})", "invalid type: string \"2\", expected u16"},
        {R"({"id":"a","count":true,"tags":[]})", "invalid type: boolean `true`, expected u16"},
        {R"({"id":"a","count":1,"tags":{}})", "invalid type: map, expected a sequence"},
        {R"({"id":"a","count":1,"tags":[1]})", "invalid type: integer `1`, expected a string"},
        {R"(["a", 1])", "invalid length 2, expected struct Sample with 4 elements"},
        {R"(["a", 1, null, [], "more"])", "invalid length 5, expected fewer elements in array"},
        {R"("text")", "invalid type: string \"text\", expected struct Sample"},
    };
    for (const Case& c : cases) {
        const auto result = decode_json<Sample>(Json::parse(c.json));
        ASSERT_FALSE(result) << c.json;
        EXPECT_EQ(result.error_text(), c.error) << c.json;
    }
}

TEST(JsonRecord, UnknownVariantListsTheChoices) {
    EXPECT_EQ(unknown_variant("x", {"a", "b", "c"}).text, "unknown variant `x`, expected one of `a`, `b`, `c`");
    EXPECT_EQ(unknown_variant("x", {"a", "b"}).text, "unknown variant `x`, expected `a` or `b`");
    EXPECT_EQ(unknown_variant("x", {"a"}).text, "unknown variant `x`, expected `a`");
}

TEST(JsonDocument, RefusesDuplicateKeysAndByteOrderMark) {
    const auto duplicate = parse_json_document(R"({"a":1,"b":{"c":1,"c":2}})");
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error_text(), "duplicate field `c`");

    // The same key in sibling objects is no duplicate.
    const auto siblings = parse_json_document(R"([{"id":1},{"id":2}])");
    ASSERT_TRUE(siblings) << siblings.error_text();
    EXPECT_EQ(siblings->size(), 2u);

    EXPECT_FALSE(parse_json_document("\xEF\xBB\xBF{}"));
    EXPECT_FALSE(parse_json_document("{\"a\":"));
}

// Small objects and large ones find their keys in different ways: every size, from one member to
// some dozens, tells a repeated key from a new one, wherever the first of the pair stands.
TEST(JsonReading, FindsARepeatedKeyInObjectsOfEverySize) {
    for (const std::size_t members : {1u, 2u, 15u, 16u, 17u, 33u, 80u}) {
        std::string distinct = "{";
        for (std::size_t i = 0; i < members; ++i)
            distinct += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
        const auto whole = parse_json_document(distinct + "}");
        ASSERT_TRUE(whole) << members << ": " << whole.error_text();
        ASSERT_EQ(whole->size(), members);
        EXPECT_EQ(whole->items().begin().key(), "k0");
        for (const std::size_t repeated : {std::size_t{0}, members / 2, members - 1}) {
            const std::string key = "k" + std::to_string(repeated);
            const std::string text = distinct + ",\"" + key + "\":\"again\",\"last\":true}";
            const auto strict = parse_json_document(text);
            ASSERT_FALSE(strict) << members << " members, " << key;
            EXPECT_EQ(strict.error_text(), "duplicate field `" + key + "`");
            // Outside stored files the later value wins, in the first one's place.
            const JsonReading read = read_json(text, JsonReadRules{});
            ASSERT_FALSE(read.error) << members << " members, " << key;
            ASSERT_EQ(read.value.size(), members + 1) << key;
            EXPECT_EQ(read.value.at(key), "again");
            std::size_t at = 0;
            for (const auto& item : read.value.items()) {
                if (item.key() == key) break;
                ++at;
            }
            EXPECT_EQ(at, repeated) << key;
        }
    }
}

std::string nested(std::size_t depth, std::string_view inner = "1") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonReading, RefusesNestingBeyondTheLimitAndReadsPastIt) {
    const auto at_limit = parse_json_document(nested(kJsonMaxDepth));
    ASSERT_TRUE(at_limit) << at_limit.error_text();

    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {nested(kJsonMaxDepth + 1), "nesting deeper than 512"},
        {"{\"a\":" + nested(100000) + "}", "nesting deeper than 512"},
        // Cut short while deep: the syntax fault comes first, and nothing deep was built.
        {std::string(200000, '['), "[json.exception.parse_error.101]"},
    };
    for (const Case& c : cases) {
        const auto refused = parse_json_document(c.text);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error_text().starts_with(c.error)) << refused.error_text();
    }

    // Reading goes on past the deep part, whose levels beyond the limit read as null: a later
    // member is still found, and the value built is no deeper than the limit.
    const JsonReading deep = read_json("{\"first\":1,\"deep\":" + nested(60000) + ",\"id\":7}", {});
    ASSERT_TRUE(deep.error);
    EXPECT_EQ(deep.error->text, "nesting deeper than 512");
    EXPECT_EQ(deep.value["id"], 7);
    const Json* level = &deep.value;
    std::size_t depth = 0;
    for (; level->is_structured(); ++depth) level = level->is_object() ? &(*level)["deep"] : &level->front();
    EXPECT_EQ(depth, kJsonMaxDepth);
    EXPECT_TRUE(level->is_null());

    // A syntax fault keeps what was read before it.
    const JsonReading cut = read_json(R"({"id":3,"cmd":"x","args":{"a":)", {});
    ASSERT_TRUE(cut.error);
    EXPECT_EQ(cut.value["id"], 3);
}

TEST(JsonReading, TakesLoneSurrogatesAsReplacementWhenAsked) {
    struct Case {
        std::string_view text;
        std::string_view read;  // as written back; empty: refused
    };
    const Case cases[] = {
        {R"(["\ud800"])", "[\"\xEF\xBF\xBD\"]"},
        {R"(["a\uDC00b\uD800"])",
         "[\"a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\"]"},
        {R"(["\ud83d\ude00"])", "[\"\xF0\x9F\x98\x80\"]"},  // a pair stays a pair
        {R"(["\\ud800"])", R"(["\\ud800"])"},               // an escaped backslash, no escape
        {R"(["\ud800\u0041"])",
         "[\"\xEF\xBF\xBD"
         "A\"]"},
    };
    for (const Case& c : cases) {
        const JsonReading mended = read_json(c.text, JsonReadRules{.lone_surrogate_as_replacement = true});
        ASSERT_FALSE(mended.error) << c.text << ": " << mended.error->text;
        EXPECT_EQ(to_compact_json(mended.value), c.read) << c.text;
    }
    EXPECT_FALSE(parse_json_document(R"(["\ud800"])"));  // stored files stay strict
}

// Long strings are read a run at a time rather than by the library's reader; what comes out, and
// every fault with its text and what was read before it, is what the library gives for the text.
TEST(JsonReading, ReadsLongStringsAsTheLibraryDoes) {
    const std::string run(5000, 'x');
    const std::string pieces[] = {
        run,
        run + R"(\n\t\"\\\/\b\f\r\u0041\u00e9\u20AC\ud83d\ude00\u0000)" + run,
        run + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F" + run,
        run + "\xC3" + run,          // cut UTF-8
        run + "\xED\xA0\x80" + run,  // a surrogate written in UTF-8
        run + "\x01" + run,          // a raw control character
        run + "\\x" + run,           // an unknown escape
        run + "\\ud800x" + run,      // half a surrogate pair
        run + "\\udc00" + run,
        run + "\\u12g4" + run,
    };
    for (const std::string& piece : pieces) {
        const std::string texts[] = {
            "{\"id\":1,\"k\":\"short\",\"" + piece + "\":[\"" + piece + "\",2,\"" + piece + "\"],\"z\":\"end\"}",
            "{\"id\":1,\"content\":\"" + piece + "\",\"bad\":tru}",  // a fault after a long string
            "[\"" + piece,                                           // cut inside one
        };
        for (const std::string& text : texts) {
            const JsonReading ours = read_json(text, {});
            const Json library = Json::parse(text, nullptr, false);
            EXPECT_EQ(ours.error.has_value(), library.is_discarded()) << text.substr(0, 200);
            if (!library.is_discarded()) {
                EXPECT_EQ(ours.value, library);
                continue;
            }
            std::string library_error;
            try {
                [[maybe_unused]] const Json thrown = Json::parse(text);
            } catch (const Json::parse_error& error) {
                library_error = error.what();
            }
            ASSERT_TRUE(ours.error);
            EXPECT_EQ(ours.error->text, library_error);
            if (ours.value.is_object()) {
                EXPECT_EQ(ours.value["id"], 1);
            }
        }
    }
    // With the page's rule a lone surrogate is mended before the long string is read.
    const JsonReading mended =
        read_json("[\"" + run + "\\ud800\"]", JsonReadRules{.lone_surrogate_as_replacement = true});
    ASSERT_FALSE(mended.error);
    EXPECT_EQ(mended.value[0], run + "\xEF\xBF\xBD");
}

// Strings are scanned many bytes at a time: each byte that needs a look (or an escape read back),
// at every place within and across those blocks, gives what the library gives.
TEST(JsonReading, FindsEachEscapeOfALongStringWhereverItLies) {
    const std::string pieces[] = {
        R"(\")", R"(\\)", R"(\n)", R"(\u00e9)", R"(\ud83d\ude00)", "\xC3\xA9", "\x7F",
        "\x01",  // a raw control character: refused
        "\xFF",  // not UTF-8: refused
    };
    for (const std::string& piece : pieces) {
        for (std::size_t at = 0; at <= 40; ++at) {
            const std::string text = "[\"" + std::string(4096 + at, 'x') + piece + std::string(40, 'y') + "\"]";
            const JsonReading ours = read_json(text, {});
            const Json library = Json::parse(text, nullptr, false);
            ASSERT_EQ(ours.error.has_value(), library.is_discarded()) << piece << " at " << at;
            if (!library.is_discarded()) {
                EXPECT_EQ(ours.value, library) << piece << " at " << at;
            }
        }
    }
}

TEST(JsonWriting, KeepsDeclaredOrderOrSortsGenericValues) {
    Json record;
    record["zeta"] = 1;
    record["alpha"] = json_or_null(std::optional<std::string>{});
    record["weight"] = 1.0;
    EXPECT_EQ(to_compact_json(record), R"({"zeta":1,"alpha":null,"weight":1.0})");
    EXPECT_EQ(to_pretty_json(Json{{"a", Json::array({1})}}), "{\n  \"a\": [\n    1\n  ]\n}");

    SortedJson generic;
    generic["b"] = 1;
    generic["B"] = 2;
    generic["a"] = 3;
    EXPECT_EQ(generic.dump(), R"({"B":2,"a":3,"b":1})");
}

// Strings are written as the JSON library writes them, escapes and replacement of what is not
// UTF-8 included, in keys as in values.
TEST(JsonWriting, WritesStringsAsTheLibraryDoes) {
    const std::string cases[] = {
        "",
        "plain text of a terminal line",
        "quote \" and backslash \\ inside",
        "every control: \x01\x02\b\t\n\x0B\f\r\x1B\x1F and DEL \x7F",
        std::string("nul \0 inside", 12),
        "line one\r\nline two\r\n",
        "\xE2\x82\xAC \xF0\x9F\x98\x80 \xE2\x80\xA8",  // €, 😀, U+2028
        "cut \xE2\x82 and lone \x80 and \xFF bytes",   // not UTF-8: U+FFFD
        "an eight-byte run then \xC3\xA9 then more ascii text after it",
    };
    std::vector<std::string> texts(std::begin(cases), std::end(cases));
    // Each byte that needs a look, at every place within and across the blocks scanned at once.
    for (const std::string special : {"\"", "\\", "\x01", "\x1F", "\x7F", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF"}) {
        for (std::size_t at = 0; at <= 40; ++at)
            texts.push_back(std::string(at, 'a') + special + std::string(48 - at, 'b'));
    }
    for (const std::string& text : texts) {
        const std::string expected = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
        EXPECT_EQ(to_compact_json(Json(text)), expected)
            << Json(text).dump(-1, ' ', true, Json::error_handler_t::replace);
        Json object = Json::object();
        object[text] = text;
        EXPECT_EQ(to_compact_json(object), "{" + expected + ":" + expected + "}");
    }
}

}  // namespace
}  // namespace trevalune

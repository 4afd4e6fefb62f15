#include <gtest/gtest.h>

#include <cerrno>

#include "support/os_error.h"
#include "support/unicode.h"
#include "support/uuid.h"

namespace trevalune {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceOnly) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"  /bin/bash\t\n", "/bin/bash"},
        {"\xC2\xA0x\xE3\x80\x80", "x"},        // no-break space, ideographic space
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},    // zero-width space is not White_Space
        {"\xE2\x80\xA8 a b \xC2\x85", "a b"},  // line separator, next line
        {" \t ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(SplitWhiteSpace, CutsAtRunsOfUnicodeWhiteSpace) {
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(split_white_space("corventis 1.13.39\n"), (Pieces{"corventis", "1.13.39"}));
    EXPECT_EQ(split_white_space("\xE3\x80\x80"
                                "a\xC2\xA0\xC2\xA0"
                                "b\xE2\x80\x8B c"),
              (Pieces{"a", "b\xE2\x80\x8B", "c"}));
    EXPECT_EQ(split_white_space(" \t\n"), Pieces{});
    EXPECT_EQ(split_white_space(""), Pieces{});
}

TEST(LowerCase, UsesFullMappings) {
    EXPECT_EQ(to_lower_full("C:\\Users\\TEMP"), "c:\\users\\temp");
    EXPECT_EQ(to_lower_full("\xC4\xB0"), "i\xCC\x87");                                 // İ becomes two code points
    EXPECT_EQ(to_lower_full("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");  // final sigma
}

TEST(Utf16Length, CountsAsPageScriptCountsText) {
    EXPECT_EQ(utf16_length("abc"), 3u);
    EXPECT_EQ(utf16_length("\xE2\x82\xAC"), 1u);       // €: one unit
    EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80x"), 3u);  // 😀: a surrogate pair, then x
    EXPECT_EQ(utf16_length("\xEF\xBF\xBD"), 1u);
}

// Long texts are counted a word of eight bytes at a time: characters of every length, at every
// place across a word's edge, count as the same characters one by one.
TEST(Utf16Length, CountsCharactersAcrossWordEdges) {
    struct Character {
        std::string bytes;
        std::size_t units;
    };
    const Character characters[] = {
        {"a", 1}, {"\xC3\xA9", 1}, {"\xE2\x82\xAC", 1}, {"\xF0\x9F\x98\x80", 2}, {"\xF4\x8F\xBF\xBF", 2}, {"\x7F", 1}};
    for (const Character& character : characters) {
        for (std::size_t before = 0; before < 16; ++before) {
            const std::string text =
                std::string(before, 'x') + character.bytes + std::string(19, 'y') + character.bytes + character.bytes;
            EXPECT_EQ(utf16_length(text), before + 19 + 3 * character.units) << before << " " << character.bytes;
        }
    }
    std::string mixed;
    std::size_t expected = 0;
    for (int round = 0; round < 40; ++round) {
        const Character& character = characters[static_cast<std::size_t>(round * 7) % std::size(characters)];
        mixed += character.bytes;
        expected += character.units;
    }
    EXPECT_EQ(utf16_length(mixed), expected);
}

TEST(LossyUtf8, OneReplacementPerMaximalSubpart) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\x80"
         "b",
         "a" + fffd + "b"},
        {"\xE2\x82", fffd},  // truncated three-byte sequence
        {"\xE2\x82"
         "A",
         fffd + "A"},
        {"\xF0\x9F\x98", fffd},                           // truncated four-byte sequence
        {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate: lead is valid, second byte is not
        {"\xC0\xAF", fffd + fffd},                        // overlong form
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xF1\x80\x80\xE1\x80\xC2"
         "b",
         fffd + fffd + fffd + "b"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xC3\xA9\x80\xC3\xBC\xFF", "\xC3\xA9" + fffd + "\xC3\xBC" + fffd},  // valid runs around bad bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out);
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    }
}

// Text is checked many bytes at a time: each kind of sequence, at every place within and across
// those blocks, in ASCII text, gives what it gives alone; taking the bytes gives the same.
TEST(LossyUtf8, FindsEachSequenceWhereverItLies) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\x7F", "\x7F"},
        {"\xFF", fffd},
        {"\x80", fffd},
        {"\xE2\x82", fffd},
        {"\xC0\xAF", fffd + fffd},
    };
    for (const Case& c : cases) {
        for (std::size_t at = 0; at <= 40; ++at) {
            const std::string before(at, 'a');
            const std::string after(48 - at, 'b');
            const std::string in = before + c.in + after;
            const std::string out = before + c.out + after;
            EXPECT_EQ(utf8_lossy(std::string_view(in)), out) << at;
            EXPECT_EQ(utf8_lossy_taken(std::string(in)), out) << at;
            EXPECT_EQ(is_valid_utf8(in), c.in == c.out) << at;
        }
    }
}

TEST(LossyUtf8, CompletePrefixHoldsBackOnlyAnUnfinishedCharacter) {
    EXPECT_EQ(utf8_complete_prefix("abc"), 3u);
    EXPECT_EQ(utf8_complete_prefix("ab\xE2\x82"), 2u);  // waits for the third byte of €
    EXPECT_EQ(utf8_complete_prefix("ab\xF0"), 2u);
    EXPECT_EQ(utf8_complete_prefix("ab\xE2\x82\xAC"), 5u);  // complete €
    EXPECT_EQ(utf8_complete_prefix("ab\x80"), 3u);          // invalid: nothing to wait for
    EXPECT_EQ(utf8_complete_prefix("ab\xE2"
                                   "A"),
              4u);  // broken sequence: nothing to wait for
}

TEST(Unicode, QuotedValuesAreCutAfterTheLimitOnACharacterBoundary) {
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"", ""},
        {std::string(200, 'a'), std::string(200, 'a')},
        {std::string(201, 'a'), std::string(200, 'a') + ellipsis},
        {std::string(10'000'000, 'a'), std::string(200, 'a') + ellipsis},
        // Characters, not bytes: 200 two-byte characters stay whole.
        {[] {
             std::string t;
             for (int i = 0; i < 300; ++i) t += "\xC3\xA9";
             return t;
         }(),
         [] {
             std::string t;
             for (int i = 0; i < 200; ++i) t += "\xC3\xA9";
             return t;
         }() +
             "\xE2\x80\xA6"},
    };
    for (const Case& c : cases) EXPECT_EQ(shortened_for_message(c.text), c.shown) << c.text.size();
}

TEST(OsError, NamesTheSystemMessageAndCode) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    errno = EACCES;
    EXPECT_EQ(last_os_error().text, "Permission denied (os error 13)");
}

TEST(Uuid, IsLowerCaseVersionFour) {
    const std::string a = new_uuid_v4(), b = new_uuid_v4();
    ASSERT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
    for (char c : a) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-') << a;
}

}  // namespace
}  // namespace trevalune

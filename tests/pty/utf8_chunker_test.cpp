#include "pty/utf8_chunker.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/unicode.h"

namespace trevalune::pty {
namespace {

const std::string kEuro = "\xE2\x82\xAC";
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8Chunker, ReadsBecomeTextWithoutSplittingCharacters) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::vector<std::string> texts;  // one per read
        std::string tail;                // what finish() flushes
    };
    const Case cases[] = {
        {"plain text passes unchanged", {"hello", " world"}, {"hello", " world"}, ""},
        {"character split two bytes | one byte",
         {"ab\xE2\x82",
          "\xAC"
          "cd"},
         {"ab", kEuro + "cd"},
         ""},
        {"a read of only the start of a character sends nothing",
         {"\xF0\x9F", "\x98", "\x80!"},
         {"", "", "\xF0\x9F\x98\x80!"},
         ""},
        {"invalid byte in the middle",
         {"a\xFF"
          "b"},
         {"a" + kReplacement + "b"},
         ""},
        {"invalid byte then an incomplete character: both replaced, nothing carried",
         {"a\xFF"
          "b\xE2\x82",
          "\xAC"},
         {"a" + kReplacement + "b" + kReplacement, kReplacement},
         ""},
        {"output that ends inside a character", {"ok\xE2\x82"}, {"ok"}, kReplacement},
        {"a stray continuation byte is not held", {"\x82"}, {kReplacement}, ""},
    };
    for (const Case& c : cases) {
        Utf8Chunker chunker;
        std::vector<std::string> texts;
        for (const std::string& read : c.reads) {
            ChunkedText piece = chunker.feed(read);
            EXPECT_EQ(piece.units, utf16_length(piece.text)) << c.name << ": " << piece.text;
            texts.push_back(std::move(piece.text));
        }
        EXPECT_EQ(texts, c.texts) << c.name;
        const ChunkedText tail = chunker.finish();
        EXPECT_EQ(tail.text, c.tail) << c.name;
        EXPECT_EQ(tail.units, utf16_length(tail.text)) << c.name;
        EXPECT_EQ(chunker.held_bytes(), 0u) << c.name;
    }
}

// The page gives back exactly the UTF-16 length it received, so the count must match the text's
// whatever the mix: ASCII before, between and after other characters, one outside the basic plane
// (two units), a character completed across reads, a replacement.
TEST(Utf8Chunker, CountsEachPieceInUtf16CodeUnits) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::vector<std::size_t> units;  // one per read
    };
    const Case cases[] = {
        {"ASCII only, longer than a word", {"0123456789abcdef!"}, {17}},
        {"a three-byte character after a long ASCII run", {"0123456789" + kEuro + "x"}, {12}},
        {"a four-byte character counts two", {"ab\xF0\x9F\x98\x80"}, {4}},
        {"held and completed", {"abcdefghij\xE2\x82", "\xAC!"}, {10, 2}},
        {"replaced bytes count one each", {"abcdefghij\xFFk"}, {12}},
    };
    for (const Case& c : cases) {
        Utf8Chunker chunker;
        std::vector<std::size_t> units;
        for (const std::string& read : c.reads) units.push_back(chunker.feed(read).units);
        EXPECT_EQ(units, c.units) << c.name;
    }
}

// The ASCII run before the first other byte is found in blocks, then words, then bytes: wherever
// that byte lies, the text and its count come out the same as for a short read.
TEST(Utf8Chunker, FindsTheFirstOtherByteWhereverItLies) {
    const struct {
        const char* name;
        std::string other;    // what follows the ASCII run
        std::string becomes;  // its text
        std::size_t units;    // its count
    } others[] = {
        {"a three-byte character", kEuro + "z", kEuro + "z", 2},
        {"a four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 2},
        {"an invalid byte", "\xFFz", kReplacement + "z", 2},
    };
    for (const auto& other : others) {
        for (std::size_t ascii = 0; ascii <= 70; ++ascii) {
            const std::string run(ascii, 'a');
            Utf8Chunker chunker;
            const ChunkedText piece = chunker.feed(run + other.other + "tail");
            EXPECT_EQ(piece.text, run + other.becomes + "tail") << other.name << " after " << ascii;
            EXPECT_EQ(piece.units, ascii + other.units + 4) << other.name << " after " << ascii;
        }
    }
    // A character cut at the end of a long ASCII read is held whatever the read's length.
    for (std::size_t ascii = 28; ascii <= 70; ++ascii) {
        Utf8Chunker chunker;
        const ChunkedText first = chunker.feed(std::string(ascii, 'a') + "\xE2\x82");
        EXPECT_EQ(first.units, ascii) << ascii;
        EXPECT_EQ(chunker.feed("\xAC").text, kEuro) << ascii;
    }
}

TEST(Utf8Chunker, HeldBytesStayBounded) {
    Utf8Chunker chunker;
    // Every read ends with the start of a four-byte character that the next read breaks off.
    for (int i = 0; i < 1000; ++i) {
        chunker.feed("x\xF0\x9F\x98");
        EXPECT_LE(chunker.held_bytes(), 3u);
    }
}

}  // namespace
}  // namespace trevalune::pty

#include "support/streamed_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trevalune {
namespace {

// Everything the reader gets, in reads of `piece` bytes, up to the end (true) or a failure (false).
std::pair<std::string, bool> read_all(StreamedText& text, std::size_t piece) {
    std::string got;
    std::vector<char> buffer(piece);
    for (;;) {
        const std::optional<std::size_t> n = text.read(buffer);
        if (!n) return {got, false};
        if (*n == 0) return {got, true};
        got.append(buffer.data(), *n);
    }
}

// Pieces of every size, NUL among them, written on one thread while another reads in pieces of
// other sizes, arrive whole and in order; each is let go once read.
TEST(StreamedText, ReadsBackWhatIsWrittenInPiecesExactly) {
    std::string whole;
    for (int i = 0; i < 2000; ++i) whole += std::string(static_cast<std::size_t>(i % 37), static_cast<char>(i % 256));
    for (const std::size_t read_piece : {1UL, 7UL, 4096UL, 1UL << 20}) {
        StreamedText text;
        std::thread writer([&] {
            for (std::size_t at = 0, n = 1; at < whole.size(); at += n, n = n % 5000 + 311)
                text.append(std::string_view(whole).substr(at, n));
            text.complete();
            EXPECT_TRUE(text.end_if(whole.size()));
        });
        const auto [got, ended] = read_all(text, read_piece);
        writer.join();
        EXPECT_TRUE(ended) << read_piece;
        EXPECT_TRUE(got == whole) << read_piece << ": " << got.size() << " of " << whole.size();
        EXPECT_EQ(text.size(), whole.size());
        EXPECT_EQ(text.held(), 0U);
    }
}

// The reader reaches the end only when the holder of the value ends it, and only for a text the
// writer completed at that length; otherwise what was held is dropped and the reader fails.
TEST(StreamedText, EndsOnlyWhenCompletedAtTheLengthOfTheValue) {
    struct Case {
        const char* name;
        bool completed;
        std::size_t value_size;
        bool ends;
    };
    for (const Case& c :
         {Case{"completed, same length", true, 10, true}, Case{"completed, another length", true, 9, false},
          Case{"never completed", false, 10, false}}) {
        StreamedText text;
        text.append("0123456789");
        if (c.completed) text.complete();
        EXPECT_EQ(text.end_if(c.value_size), c.ends) << c.name;
        EXPECT_EQ(text.held(), c.ends ? 10U : 0U) << c.name;
        const auto [got, ended] = read_all(text, 4);
        EXPECT_EQ(ended, c.ends) << c.name;
        EXPECT_EQ(got, c.ends ? "0123456789" : "") << c.name;
    }
}

// Failed from either side (the reader gone, or the value turned out otherwise): a read waiting
// on another thread returns, what was held is freed, and what is written later is not kept.
TEST(StreamedText, FailingWakesAWaitingReaderAndKeepsNothingMore) {
    StreamedText text;
    text.append("first");
    std::optional<std::size_t> first, second;
    std::thread reader([&] {
        std::vector<char> buffer(64);
        first = text.read(buffer);
        second = text.read(buffer);  // waits: nothing more is written before the failure
    });
    while (text.held() != 0) std::this_thread::yield();
    text.fail();
    reader.join();
    EXPECT_EQ(first, 5U);
    EXPECT_EQ(second, std::nullopt);
    text.append("later");
    text.complete();
    EXPECT_EQ(text.held(), 0U);
    EXPECT_FALSE(text.end_if(text.size()));

    StreamedText unread;
    unread.append(std::string(1 << 20, 'x'));
    unread.fail();
    EXPECT_EQ(unread.held(), 0U) << "dropped unread";
}

}  // namespace
}  // namespace trevalune

#pragma once
// Turns a byte stream into text without ever splitting a UTF-8 character between two pieces: an
// incomplete character at the end of one read is held back and completed by the next.

#include <cstddef>
#include <string>
#include <string_view>

namespace trevalune::pty {

// A piece of text and its length in UTF-16 code units (what the page counts), found in the same
// look at the bytes that decides their validity.
struct ChunkedText {
    std::string text;
    std::size_t units = 0;
};

class Utf8Chunker {
public:
    // The text of `bytes` together with what was held back. The text is "" when everything is
    // held. What is not valid UTF-8 becomes U+FFFD; only an incomplete character that ends the
    // input, after otherwise valid text, is carried over.
    ChunkedText feed(std::string_view bytes);

    // Whatever is still held, decoded with replacement; empty when nothing is held.
    ChunkedText finish();

    std::size_t held_bytes() const { return m_pending.size(); }

private:
    std::string m_pending;
};

}  // namespace trevalune::pty

#include "pty/utf8_chunker.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "support/unicode.h"

namespace trevalune::pty {
namespace {

// Longest incomplete-but-valid character tail that may be carried into the next read.
constexpr std::size_t kMaxCarriedBytes = 4;

// Index of the first byte at or above 0x80, or the size. Terminal output is mostly ASCII, so
// this scan, 32 bytes at a time while all of them are ASCII, spares the full decoder most of its
// work; the word and the byte that end the prefix are then found eight and one at a time.
std::size_t ascii_prefix(std::string_view bytes) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 32 <= bytes.size(); i += 32) {
        std::uint64_t words[4];
        std::memcpy(words, bytes.data() + i, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) & kHighBits) break;
    }
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (word & kHighBits) break;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i;
}

// `text` with its length; its first `ascii_bytes` are known to be ASCII, one code unit each, so
// only the rest is counted (in terminal output, mostly nothing).
ChunkedText counted(std::string text, std::size_t ascii_bytes) {
    const std::size_t units = ascii_bytes + utf16_length(std::string_view(text).substr(ascii_bytes));
    return ChunkedText{std::move(text), units};
}

}  // namespace

ChunkedText Utf8Chunker::feed(std::string_view bytes) {
    std::string text;
    if (m_pending.empty()) {
        text.assign(bytes);
    } else {
        text = std::move(m_pending);
        text.append(bytes);
        m_pending.clear();
    }
    // An ASCII byte always ends a character, so validity is decided by the rest alone.
    const std::size_t ascii_bytes = ascii_prefix(text);
    if (is_valid_utf8(std::string_view(text).substr(ascii_bytes))) return counted(std::move(text), ascii_bytes);

    const std::size_t complete = utf8_complete_prefix(text);
    const std::string_view head = std::string_view(text).substr(0, complete);
    if (complete < text.size() && text.size() - complete <= kMaxCarriedBytes && is_valid_utf8(head)) {
        m_pending.assign(text, complete);
        text.resize(complete);
        return counted(std::move(text), std::min(ascii_bytes, complete));
    }
    // An invalid sequence somewhere: the whole piece is decoded with replacement, an incomplete
    // character at its end included.
    return counted(utf8_lossy(text), 0);
}

ChunkedText Utf8Chunker::finish() {
    std::string text = utf8_lossy(m_pending);
    m_pending.clear();
    return counted(std::move(text), 0);
}

}  // namespace trevalune::pty

#include "pty/utf8_chunker.h"

#include <cstdint>
#include <cstring>

#include "support/unicode.h"

namespace trevalune::pty {
namespace {

// Longest incomplete-but-valid character tail that may be carried into the next read.
constexpr std::size_t kMaxCarriedBytes = 4;

// Index of the first byte at or above 0x80, or the size. Terminal output is mostly ASCII, so
// this scan, eight bytes at a time, spares the full decoder most of its work.
std::size_t ascii_prefix(std::string_view bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (word & 0x8080808080808080ULL) break;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i;
}

}  // namespace

std::string Utf8Chunker::feed(std::string_view bytes) {
    std::string text;
    if (m_pending.empty()) {
        text.assign(bytes);
    } else {
        text = std::move(m_pending);
        text.append(bytes);
        m_pending.clear();
    }
    // An ASCII byte always ends a character, so validity is decided by the rest alone.
    if (is_valid_utf8(std::string_view(text).substr(ascii_prefix(text)))) return text;

    const std::size_t complete = utf8_complete_prefix(text);
    const std::string_view head = std::string_view(text).substr(0, complete);
    if (complete < text.size() && text.size() - complete <= kMaxCarriedBytes && is_valid_utf8(head)) {
        m_pending.assign(text, complete);
        text.resize(complete);
        return text;
    }
    // An invalid sequence somewhere: the whole piece is decoded with replacement, an incomplete
    // character at its end included.
    return utf8_lossy(text);
}

std::string Utf8Chunker::finish() {
    std::string text = utf8_lossy(m_pending);
    m_pending.clear();
    return text;
}

}  // namespace trevalune::pty

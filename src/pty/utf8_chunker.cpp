#include "pty/utf8_chunker.h"

#include "support/unicode.h"

namespace trevalune::pty {
namespace {

// Longest incomplete-but-valid character tail that may be carried into the next read.
constexpr std::size_t kMaxCarriedBytes = 4;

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
    if (is_valid_utf8(text)) return text;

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

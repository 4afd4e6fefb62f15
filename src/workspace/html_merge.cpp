/*
 * Inserts the content of an incoming HTML page into an existing one as a marked block.
 * merge_html_body gets the content from inner_text, has injected_block wrap it and splices the
 * result in near the end of the page. The marker in the block is also the test for an earlier
 * merge, so a page that has it comes back unchanged. Tags are found by plain text matching, not by
 * parsing HTML.
 */
#include "workspace/html_merge.h"

#include <optional>

#include "support/unicode.h"

namespace trevalune {
namespace {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `at` must not exceed text.size(), or the unsigned subtraction wraps; both search loops keep to
// that. `lower_needle` must already be lower case, as only the text is folded.
bool ascii_equal_at(std::string_view text, std::size_t at, std::string_view lower_needle) {
    if (text.size() - at < lower_needle.size()) return false;
    for (std::size_t i = 0; i < lower_needle.size(); ++i)
        if (ascii_lower(text[at + i]) != lower_needle[i]) return false;
    return true;
}

// Byte positions in the original text: only ASCII letters are folded, so a match can never start
// or end inside a multi-byte character.
std::optional<std::size_t> find_ascii_nocase(std::string_view text, std::string_view lower_needle,
                                             std::size_t from = 0) {
    for (std::size_t at = from; at + lower_needle.size() <= text.size(); ++at)
        if (ascii_equal_at(text, at, lower_needle)) return at;
    return std::nullopt;
}

std::optional<std::size_t> rfind_ascii_nocase(std::string_view text, std::string_view lower_needle) {
    if (text.size() < lower_needle.size()) return std::nullopt;
    // The decrement happens in the test, so the body sees the last possible start first and 0
    // last: 10 bytes and a 7-byte needle give 3, 2, 1, 0.
    for (std::size_t at = text.size() - lower_needle.size() + 1; at-- > 0;)
        if (ascii_equal_at(text, at, lower_needle)) return at;
    return std::nullopt;
}

// The content of the incoming page's body, trimmed; the whole page when it has no usable body.
std::string_view inner_text(std::string_view incoming) {
    const auto open = find_ascii_nocase(incoming, "<body");
    if (!open) return incoming;
    const auto open_end = incoming.find('>', *open);
    if (open_end == std::string_view::npos) return incoming;
    const auto close = rfind_ascii_nocase(incoming, "</body>");
    if (!close) return incoming;
    const std::size_t content_start = open_end + 1;
    // An empty body, or a closing tag that comes before the content, counts as unusable, and the
    // page is returned whole and untrimmed.
    if (content_start >= *close) return incoming;
    return trim_white_space(incoming.substr(content_start, *close - content_start));
}

std::string injected_block(std::string_view inner) {
    std::string block;
    block += '\n';
    block += kKivInjectMarker;
    block += "\n<div data-corventis-kiv=\"injected\">\n";
    block += inner;
    block += "\n</div>\n";
    return block;
}

}  // namespace

std::string merge_html_body(std::string_view existing, std::string_view incoming) {
    if (existing.find(kKivInjectMarker) != std::string_view::npos) return std::string(existing);
    const std::string block = injected_block(inner_text(incoming));

    std::size_t insert_at = existing.rfind("</body>");
    // The block goes before the last closing body tag, else before the last "</html>", else at the
    // end of the page.
    if (insert_at == std::string_view::npos) insert_at = existing.rfind("</html>");
    std::string merged;
    merged.reserve(existing.size() + block.size() + 1);
    if (insert_at == std::string_view::npos) {
        merged.append(existing).append("\n").append(block);
    } else {
        merged.append(existing.substr(0, insert_at)).append(block).append(existing.substr(insert_at));
    }
    return merged;
}

}  // namespace trevalune

#include "shell/url_forms.h"

#include <unicode/uchar.h>

#include <array>
#include <string>
#include <utility>

#include "support/unicode.h"

namespace trevalune::shell {
namespace {

// A Unicode word character: alphabetic, a mark, a decimal digit, a connector punctuation or a join
// control.
bool is_word_character(UChar32 c) {
    if (c < 0) return false;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL)) return true;
    const std::int32_t category = U_MASK(u_charType(c));
    return (category & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

// The code point at the start of `text` and its length in bytes; -1 for a byte that starts no
// valid sequence.
std::pair<UChar32, std::size_t> first_code_point(std::string_view text) {
    if (text.empty()) return {-1, 0};
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xe  ? 3
                               : (lead >> 3) == 0x1e ? 4
                                                     : 0;
    if (length == 0 || length > text.size()) return {-1, 1};
    UChar32 c = length == 1 ? lead : lead & (0xff >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xc0) != 0x80) return {-1, 1};
        c = (c << 6) | (next & 0x3f);
    }
    return {c, length};
}

}  // namespace

bool opener_accepts(std::string_view target) {
    static constexpr std::array<std::string_view, 4> kSchemes{"mailto:", "tel:", "http://", "https://"};
    for (std::string_view scheme : kSchemes) {
        if (!target.starts_with(scheme)) continue;
        const std::string_view rest = target.substr(scheme.size());
        // One word character, then any character but a line feed: \w+ can always give back all but
        // its first character to the ".+" that follows.
        const auto [first, length] = first_code_point(rest);
        if (!is_word_character(first) || length >= rest.size()) return false;
        return rest[length] != '\n';
    }
    return false;
}

Result<void> check_open_target(bool open_enabled, std::string_view target) {
    if (!open_enabled) return Error::of("Opening links with the system is turned off");
    if (!opener_accepts(target))
        return Error::of("Refusing to open " + shortened_for_message(target) +
                         ": only mailto:, tel:, http:// and https:// links are opened with the system");
    return {};
}

}  // namespace trevalune::shell

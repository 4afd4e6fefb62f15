#include "support/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trevalune {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `i`, or 0 with `bad_length` set to the maximal invalid
// subpart (at least 1), following the W3C/Unicode "maximal subpart" practice.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad_length) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        bad_length = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) break;
        const std::uint8_t b = byte(i + k);
        const std::uint8_t lo = k == 1 ? low : 0x80;
        const std::uint8_t hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) break;
    }
    if (k == need + 1) return need + 1;
    bad_length = k;
    return 0;
}

enum class Case { lower, upper };

std::string map_case(std::string_view text, Case target) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale gives the language-independent full mapping (final sigma included).
    if (target == Case::lower)
        unicode.toLower(icu::Locale::getRoot());
    else
        unicode.toUpper(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(data, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(data, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::vector<std::string_view> pieces;
    std::int32_t piece_begin = -1;
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t here = at;
        UChar32 c;
        U8_NEXT(data, at, length, c);
        const bool blank = c >= 0 && u_isUWhiteSpace(c);
        if (blank && piece_begin >= 0) {
            pieces.push_back(
                text.substr(static_cast<std::size_t>(piece_begin), static_cast<std::size_t>(here - piece_begin)));
            piece_begin = -1;
        } else if (!blank && piece_begin < 0) {
            piece_begin = here;
        }
    }
    if (piece_begin >= 0) pieces.push_back(text.substr(static_cast<std::size_t>(piece_begin)));
    return pieces;
}

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

std::string to_lower_full(std::string_view text) { return map_case(text, Case::lower); }

std::string to_upper_full(std::string_view text) { return map_case(text, Case::upper); }

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

// How many bytes of `word` have their bit 7 set, and no other bit: the bits, moved to each byte's
// bit 0, summed into the top byte by one multiplication (without a popcount instruction in the
// baseline instruction set, std::popcount is a library call).
std::size_t marked_bytes(std::uint64_t word) {
    return static_cast<std::size_t>(((word >> 7) * 0x0101010101010101ULL) >> 56);
}

}  // namespace

std::size_t utf16_length(std::string_view text) {
    // Every byte but a continuation byte (10xxxxxx) starts a character, and a lead of four bytes
    // (11110xxx) one outside the basic plane: a surrogate pair. Counted eight bytes at a time,
    // since terminal output and page values pass through here whole.
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::size_t units = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        // Each byte's bit 7 stands for a test of its own bits; a shift by k brings bit 7-k there.
        const std::uint64_t continuation = word & ~(word << 1) & kHigh;
        const std::uint64_t four_byte_lead = word & (word << 1) & (word << 2) & (word << 3) & kHigh;
        units += 8 - marked_bytes(continuation) + marked_bytes(four_byte_lead);
    }
    for (; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

std::size_t valid_utf8_length_at(std::string_view bytes, std::size_t at) {
    std::size_t bad = 0;
    return sequence_at(bytes, at, bad);
}

namespace {

// The position of the first byte from `at` on that is not ASCII, or the end. Text is mostly ASCII
// (terminal output, JSON, source files): sixteen bytes at a time where the processor tests them at
// once, else eight, then byte by byte up to the one found.
std::size_t ascii_run_end(std::string_view bytes, std::size_t at) {
#if defined(__SSE2__)
    while (at + 16 <= bytes.size()) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
        const auto high_bits = static_cast<unsigned>(_mm_movemask_epi8(block));
        if (high_bits != 0) return at + static_cast<std::size_t>(__builtin_ctz(high_bits));
        at += 16;
    }
#endif
    for (std::uint64_t word = 0; at + sizeof word <= bytes.size(); at += sizeof word) {
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) break;
    }
    while (at < bytes.size() && static_cast<std::uint8_t>(bytes[at]) < 0x80) ++at;
    return at;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = ascii_run_end(bytes, 0); i < bytes.size(); i = ascii_run_end(bytes, i)) {
        std::size_t bad = 0;
        const std::size_t n = sequence_at(bytes, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Valid text is copied a run at a time, so a large clean body costs one scan and one copy.
    std::size_t run = 0;
    for (std::size_t i = ascii_run_end(bytes, 0); i < bytes.size(); i = ascii_run_end(bytes, i)) {
        std::size_t bad = 0;
        const std::size_t n = sequence_at(bytes, i, bad);
        if (n != 0) {
            i += n;
            continue;
        }
        out.append(bytes.substr(run, i - run));
        out.append(kReplacement);
        i += bad;
        run = i;
    }
    out.append(bytes.substr(run));
    return out;
}

std::string utf8_lossy_taken(std::string&& bytes) {
    if (is_valid_utf8(bytes)) return std::move(bytes);
    return utf8_lossy(std::string_view(bytes));
}

std::size_t utf8_complete_prefix(std::string_view bytes) {
    // An incomplete sequence is at most 3 bytes long and starts within the last 3 bytes.
    const std::size_t size = bytes.size();
    const std::size_t from = size > 3 ? size - 3 : 0;
    for (std::size_t i = from; i < size; ++i) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0xC2 || lead > 0xF4) continue;
        std::size_t bad = 0;
        if (sequence_at(bytes, i, bad) == 0 && i + bad == size) return i;  // a valid start that only ran out of bytes
    }
    return size;
}

std::string shortened_for_message(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // a continuation byte
        if (characters++ == kQuotedValueLimit) return std::string(text.substr(0, at)) + "\u2026";
    }
    return std::string(text);
}

}  // namespace trevalune

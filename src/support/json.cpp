#include "support/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/unicode.h"

namespace trevalune {

std::string_view kind_of(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer";
        case Json::value_t::number_float:
            return "floating point";
        case Json::value_t::string:
            return "string";
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string describe_found(const Json& value) {
    std::string kind(kind_of(value));  // not const: the default case returns it by a move
    switch (value.type()) {
        case Json::value_t::boolean:
            return kind + " `" + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
            return kind + " `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return kind + " `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float:
            return kind + " `" + value.dump() + "`";
        case Json::value_t::string:
            return kind + " " +
                   Json(shortened_for_message(value.get_ref<const std::string&>()))
                       .dump(-1, ' ', false, Json::error_handler_t::replace);
        default:
            return kind;
    }
}

Error invalid_type(const Json& found, std::string_view wanted) {
    return Error::of("invalid type: " + describe_found(found) + ", expected " + std::string(wanted));
}

Error invalid_value(const Json& found, std::string_view wanted) {
    return Error::of("invalid value: " + describe_found(found) + ", expected " + std::string(wanted));
}

Error missing_field(std::string_view key) { return Error::of("missing field `" + std::string(key) + "`"); }

Error unknown_variant(std::string_view found, std::initializer_list<std::string_view> variants) {
    const auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    std::string text = "unknown variant " + quoted(shortened_for_message(found)) + ", expected ";
    if (variants.size() == 0) {
        text += "no variants";
    } else if (variants.size() == 1) {
        text += quoted(*variants.begin());
    } else if (variants.size() == 2) {
        text += quoted(*variants.begin()) + " or " + quoted(*(variants.begin() + 1));
    } else {
        text += "one of ";
        bool first = true;
        for (std::string_view variant : variants) {
            text += (first ? "" : ", ") + quoted(variant);
            first = false;
        }
    }
    return Error::of(std::move(text));
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
int escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hex_digit(text[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Whether a byte of a JSON string needs a look: a quote, a backslash, a control character or a
// byte of a non-ASCII character.
constexpr std::array<bool, 256> kNeedsLook = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) table[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return table;
}();

// Eight bytes with none that needs a look.
bool plain_word(std::string_view text, std::size_t at) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
    return ((word & kHighs) | below_space | has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\'))) == 0;
}

// The position of the first byte from `at` on that needs a look, or the end: sixteen bytes at a
// time where the processor compares them at once (source text needs a look every few bytes, and
// the block says where), else eight bytes at a time while none does; then byte by byte up to it.
std::size_t plain_run_end(std::string_view text, std::size_t at) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (at + 16 <= text.size()) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        // Compared as signed bytes, every byte from 0x80 up is below a space too.
        const __m128i looks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                                           _mm_cmplt_epi8(block, space));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(looks));
        if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
        at += 16;
    }
#endif
    while (at + 8 <= text.size() && plain_word(text, at)) at += 8;
    while (at < text.size() && !kNeedsLook[static_cast<unsigned char>(text[at])]) ++at;
    return at;
}

// Strings of the text long enough to be read here, a run at a time, rather than by the library's
// reader a byte at a time (a file's text in a call). The library reads the text with "" in their
// place and the builder puts each back by its position among the strings.
struct LongString {
    std::size_t index;  // among all strings of the text, keys included
    std::string value;
};
struct LongStrings {
    std::string rest;  // the text with each long string written as ""
    std::vector<LongString> found;
    std::size_t next = 0;
};

constexpr std::size_t kLongStringBytes = 4096;
// Members an object read has before its keys go into a hash set (see BoundedBuilder::key).
constexpr std::size_t kKeysComparedOneByOne = 16;

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Decodes the string whose opening quote is at `at` into `out` with the library's rules (no raw
// control character, UTF-8 only, the JSON escapes, surrogates only in pairs); the position after
// its closing quote, or 0 for a string the library would refuse (it then reads it and says why).
std::size_t decode_string(std::string_view text, std::size_t at, std::string& out) {
    std::size_t from = at + 1;
    for (std::size_t i = from;;) {
        i = plain_run_end(text, i);
        if (i == text.size()) return 0;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = valid_utf8_length_at(text, i);
            if (length == 0) return 0;
            i += length;
            continue;
        }
        if (c < 0x20) return 0;
        out.append(text.data() + from, i - from);
        if (c == '"') return i + 1;
        if (i + 1 >= text.size()) return 0;
        const char escape = text[i + 1];
        std::size_t next = i + 2;
        switch (escape) {
            case '"':
            case '\\':
            case '/':
                out += escape;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                const int unit = escaped_unit(text, i);
                if (unit < 0) return 0;
                next = i + 6;
                std::uint32_t code = static_cast<std::uint32_t>(unit);
                if (is_high_surrogate(unit)) {
                    const int low = escaped_unit(text, next);
                    if (!is_low_surrogate(low)) return 0;
                    code = 0x10000 + ((code - 0xD800) << 10) + static_cast<std::uint32_t>(low - 0xDC00);
                    next += 6;
                } else if (is_low_surrogate(unit)) {
                    return 0;
                }
                append_utf8(out, code);
                break;
            }
            default:
                return 0;
        }
        i = from = next;
    }
}

// The long strings of `text`, read beforehand; nullopt when it has none. The scan counts strings
// the way the library meets them: outside a string, a quote opens one. Text that is not JSON is
// only scanned until the first string the library would refuse; the library then finds the fault.
std::optional<LongStrings> read_long_strings(std::string_view text) {
    if (text.size() < kLongStringBytes) return std::nullopt;
    LongStrings strings;
    std::size_t copied = 0;  // text before this is in `rest`
    std::size_t index = 0;
    for (std::size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', at), ++index) {
        std::string value;
        const std::size_t end = decode_string(text, at, value);
        if (end == 0) break;
        if (end - at >= kLongStringBytes) {
            strings.rest.append(text, copied, at - copied);
            strings.rest += "\"\"";
            copied = end;
            strings.found.push_back(LongString{index, std::move(value)});
        }
        at = end;
    }
    if (strings.found.empty()) return std::nullopt;
    strings.rest.append(text, copied);
    return strings;
}

// Builds the value from the reader's events with a stack of its own (the library's reader never
// recurses either), so no text can exhaust the stack. Past kJsonMaxDepth it only counts brackets
// until the deep part ends, then puts null in its place and reads on.
class BoundedBuilder {
public:
    BoundedBuilder(Json& root, bool strict_file, LongStrings* long_strings)
        : m_root(root), m_strict(strict_file), m_long(long_strings) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
    bool string(Json::string_t& value) { return put(std::move(taken_string(value))); }
    bool binary(Json::binary_t& value) { return put(std::move(value)); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& read) {
        Json::string_t& name = taken_string(read);
        if (m_skipped > 0) return true;
        Container& object = m_open.back();
        auto& members = object.value->get_ref<Json::object_t&>();
        auto& slots = static_cast<std::vector<Json::object_t::value_type>&>(members);
        if (!repeats_a_key(object, slots, name)) {
            m_slot = &slots.emplace_back(std::move(name), nullptr).second;
            return true;
        }
        if (m_strict && !m_duplicate) m_duplicate = name;
        m_slot = &members[name];  // a repeated key: the later value wins
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        m_error = error.what();
        return false;
    }

    std::optional<Error> fault() const {
        if (m_error) return Error::of(*m_error);
        if (m_too_deep) return Error::of("nesting deeper than " + std::to_string(kJsonMaxDepth));
        if (m_duplicate) return Error::of("duplicate field `" + shortened_for_message(*m_duplicate) + "`");
        return std::nullopt;
    }

    bool too_deep_only() const { return m_too_deep && !m_error; }

private:
    // The string the reader gives, or the long one read beforehand in its place.
    Json::string_t& taken_string(Json::string_t& read) {
        const std::size_t index = m_strings_read++;
        if (m_long && m_long->next < m_long->found.size() && m_long->found[m_long->next].index == index)
            return m_long->found[m_long->next++].value;
        return read;
    }

    struct Container {
        Json* value;
        std::unordered_set<std::string> keys;  // of a large object, once it has kKeysComparedOneByOne
    };

    // Whether `name` is a key `object` has already. The library's ordered object searches its
    // members one by one, which would make a large object's reading quadratic, so a large one's
    // keys are looked up in a hash set; a small one's are compared one by one, which costs less
    // than a set's allocations (a page's call is a few small objects).
    static bool repeats_a_key(Container& object, const std::vector<Json::object_t::value_type>& slots,
                              const std::string& name) {
        if (slots.size() < kKeysComparedOneByOne)
            return std::any_of(slots.begin(), slots.end(), [&](const auto& slot) { return slot.first == name; });
        if (object.keys.empty())
            for (const auto& slot : slots) object.keys.insert(slot.first);
        return !object.keys.insert(name).second;
    }

    // Places a finished value where the reader is: the root, the next array element, or the
    // member whose key came last.
    Json* place(Json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& parent = *m_open.back().value;
        if (parent.is_array()) {
            auto& elements = parent.get_ref<Json::array_t&>();
            return &elements.emplace_back(std::move(value));
        }
        *m_slot = std::move(value);
        return m_slot;
    }

    template <typename V>
    bool put(V&& value) {
        if (m_skipped == 0) place(Json(std::forward<V>(value)));
        return true;
    }

    bool open(Json empty) {
        if (m_skipped > 0 || m_open.size() == kJsonMaxDepth) {
            m_too_deep = true;
            ++m_skipped;
            return true;
        }
        m_open.push_back(Container{place(std::move(empty)), {}});
        return true;
    }

    bool close() {
        if (m_skipped > 0) {
            if (--m_skipped == 0) place(nullptr);
            return true;
        }
        m_open.pop_back();
        return true;
    }

    Json& m_root;
    const bool m_strict;
    LongStrings* m_long;
    std::size_t m_strings_read = 0;
    std::vector<Container> m_open;
    Json* m_slot = nullptr;
    std::size_t m_skipped = 0;  // depth inside a part nested too deep
    bool m_too_deep = false;
    std::optional<std::string> m_duplicate;
    std::optional<std::string> m_error;
};

// `text` with every escape of an unpaired surrogate written as "\uFFFD" (the same length); nullopt
// when there is none. Backslashes occur only in strings, so escapes are found without tracking
// where strings begin and end.
std::optional<std::string> replace_lone_surrogates(std::string_view text) {
    std::optional<std::string> out;
    for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
        const int unit = escaped_unit(text, at);
        if (unit < 0) {
            at += 2;  // any other escape, "\\" included
            continue;
        }
        if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, at + 6))) {
            at += 12;
            continue;
        }
        if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            if (!out) out.emplace(text);
            out->replace(at + 2, 4, "FFFD");
        }
        at += 6;
    }
    return out;
}

}  // namespace

JsonReading read_json(std::string_view text, JsonReadRules rules) {
    JsonReading reading;
    if (rules.strict_file && text.starts_with("\xEF\xBB\xBF")) {
        reading.error = Error::of("expected value at line 1 column 1");
        return reading;
    }
    std::optional<std::string> mended;
    if (rules.lone_surrogate_as_replacement) mended = replace_lone_surrogates(text);
    const std::string_view input = mended ? std::string_view(*mended) : text;
    std::optional<LongStrings> long_strings = read_long_strings(input);
    if (long_strings) {
        BoundedBuilder builder(reading.value, rules.strict_file, &*long_strings);
        Json::sax_parse(long_strings->rest.begin(), long_strings->rest.end(), &builder);
        // A fault's text names where it is: the library reads the whole text again to say so.
        if (!builder.fault()) return reading;
        reading.value = Json();
    }
    BoundedBuilder builder(reading.value, rules.strict_file, nullptr);
    Json::sax_parse(input.begin(), input.end(), &builder);
    reading.error = builder.fault();
    reading.too_deep = builder.too_deep_only();
    return reading;
}

Result<Json> parse_json_document(std::string_view text) {
    JsonReading reading = read_json(text, JsonReadRules{.strict_file = true});
    if (reading.error) return std::move(*reading.error);
    return std::move(reading.value);
}

namespace {

// The reader's layout (nlohmann's dump), except that floating-point numbers are written with their
// shortest round-trip digits: the library's Grisu2 gives a longer text for about one value in a
// thousand, and stored weights must come back in the same short form they were given in.
void append_float(std::string& out, double number) {
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    if (std::signbit(number)) out += '-';
    number = std::fabs(number);
    if (number == 0.0) {
        out += "0.0";
        return;
    }
    // Scientific form gives the shortest digits d.ddd and the exponent of the first digit.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const std::size_t e_at = text.find('e');
    std::string digits(text.substr(0, e_at));
    if (digits.size() > 1) digits.erase(1, 1);  // the decimal point
    int exponent = 0;
    const std::string_view exponent_text = text.substr(e_at + 1);
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);

    constexpr int kMinExp = -4;
    constexpr int kMaxExp = 15;
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;  // position of the decimal point relative to the first digit
    if (k <= n && n <= kMaxExp) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= kMaxExp) {
        out.append(digits, 0, static_cast<std::size_t>(n));
        out += '.';
        out.append(digits, static_cast<std::size_t>(n));
    } else if (kMinExp < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits, 1);
        }
        const int shown = n - 1;
        out += shown < 0 ? "e-" : "e+";
        const int magnitude = shown < 0 ? -shown : shown;
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
    }
}

// Valid UTF-8 needs escapes only for quotes, backslashes and control characters, written as the
// JSON library writes them; a run between two escapes is copied whole (terminal output is long
// text with a line feed every few dozen bytes). The UTF-8 check is made in the same pass. Text that
// is not UTF-8 goes through the library, which writes U+FFFD in its place.
void append_string(std::string& out, std::string_view text) {
    // The escapes the library writes, by byte; those not named are written as \u00XX.
    static constexpr std::array<std::string_view, 0x5D> kEscapes = [] {
        std::array<std::string_view, 0x5D> escapes{};
        escapes['"'] = "\\\"";
        escapes['\\'] = "\\\\";
        escapes['\b'] = "\\b";
        escapes['\f'] = "\\f";
        escapes['\n'] = "\\n";
        escapes['\r'] = "\\r";
        escapes['\t'] = "\\t";
        return escapes;
    }();
    const std::size_t start = out.size();
    // Room for an escape every eight bytes or so, as in source text; untouched room costs nothing.
    out.reserve(start + text.size() + text.size() / 4 + 2);
    out += '"';
    std::size_t from = 0;
    for (std::size_t i = 0;;) {
        i = plain_run_end(text, i);
        if (i == text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = valid_utf8_length_at(text, i);
            if (length == 0) {
                out.resize(start);
                out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
                return;
            }
            i += length;
            continue;
        }
        out.append(text.data() + from, i - from);
        from = ++i;
        if (!kEscapes[c].empty()) {
            out += kEscapes[c];
        } else {
            constexpr char kHex[] = "0123456789abcdef";
            const char unit[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(unit, sizeof unit);
        }
    }
    out.append(text, from);
    out += '"';
}

void append_json(std::string& out, const Json& value, int indent_step, int indent) {
    const bool pretty = indent_step >= 0;
    const auto line_break = [&](int level) {
        if (!pretty) return;
        out += '\n';
        out.append(static_cast<std::size_t>(level), ' ');
    };
    switch (value.type()) {
        case Json::value_t::object: {
            if (value.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (auto entry = value.begin(); entry != value.end(); ++entry) {
                if (!first) out += ',';
                first = false;
                line_break(indent + indent_step);
                append_string(out, entry.key());
                out += pretty ? ": " : ":";
                append_json(out, entry.value(), indent_step, indent + indent_step);
            }
            line_break(indent);
            out += '}';
            return;
        }
        case Json::value_t::array: {
            if (value.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const Json& item : value) {
                if (!first) out += ',';
                first = false;
                line_break(indent + indent_step);
                append_json(out, item, indent_step, indent + indent_step);
            }
            line_break(indent);
            out += ']';
            return;
        }
        case Json::value_t::string:
            append_string(out, value.get_ref<const std::string&>());
            return;
        case Json::value_t::number_float:
            append_float(out, value.get<double>());
            return;
        default:
            out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
            return;
    }
}

}  // namespace

void append_compact_json(std::string& out, const Json& value) { append_json(out, value, -1, 0); }

std::string to_compact_json(const Json& value) {
    std::string out;
    append_json(out, value, -1, 0);
    return out;
}

std::string to_pretty_json(const Json& value) {
    std::string out;
    append_json(out, value, 2, 0);
    return out;
}

Result<std::string> JsonDecoder<std::string>::decode(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
}

Result<std::string> JsonDecoder<std::string>::take(Json&& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return std::move(value.get_ref<std::string&>());
}

Result<bool> JsonDecoder<bool>::decode(const Json& value) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    return value.get<bool>();
}

namespace {

// Integers of a bounded unsigned width: wrong JSON kinds are type errors, out of range values are
// value errors.
template <typename T>
Result<T> decode_unsigned(const Json& value, std::string_view wanted) {
    // Values built in code (Json(80)) are stored signed even when they are not negative.
    const bool non_negative =
        value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    if (non_negative) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::numeric_limits<T>::max()) return invalid_value(value, wanted);
        return static_cast<T>(number);
    }
    if (value.is_number_integer()) return invalid_value(value, wanted);  // negative
    return invalid_type(value, wanted);
}

}  // namespace

Result<std::uint16_t> JsonDecoder<std::uint16_t>::decode(const Json& value) {
    return decode_unsigned<std::uint16_t>(value, "u16");
}

Result<std::uint32_t> JsonDecoder<std::uint32_t>::decode(const Json& value) {
    return decode_unsigned<std::uint32_t>(value, "u32");
}

Result<std::uint64_t> JsonDecoder<std::uint64_t>::decode(const Json& value) {
    return decode_unsigned<std::uint64_t>(value, "u64");
}

Result<std::int64_t> JsonDecoder<std::int64_t>::decode(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return invalid_value(value, "i64");
        return static_cast<std::int64_t>(number);
    }
    return invalid_type(value, "i64");
}

Result<double> JsonDecoder<double>::decode(const Json& value) {
    if (value.is_number_float()) return value.get<double>();
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    return invalid_type(value, "f64");
}

Result<RecordFields> RecordFields::open(const Json& value, std::string_view record_name,
                                        std::initializer_list<std::string_view> declared_keys) {
    if (value.is_array()) {
        if (value.size() > declared_keys.size())
            return Error::of("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    } else if (!value.is_object()) {
        return invalid_type(value, "struct " + std::string(record_name));
    }
    return RecordFields(value, record_name, std::vector<std::string_view>(declared_keys));
}

Result<RecordFields> RecordFields::open(Json&& value, std::string_view record_name,
                                        std::initializer_list<std::string_view> declared_keys) {
    TRY_ASSIGN(RecordFields fields, open(static_cast<const Json&>(value), record_name, declared_keys));
    fields.m_takes = true;
    return fields;
}

Error RecordFields::absent(std::string_view key) const {
    if (!m_value->is_array()) return missing_field(key);
    // The position of the first element that is missing, as a sequence reader counts it.
    std::size_t position = 0;
    while (position < m_keys.size() && m_keys[position] != key) ++position;
    return Error::of("invalid length " + std::to_string(position) + ", expected struct " + m_record_name + " with " +
                     std::to_string(m_keys.size()) + " elements");
}

const Json* RecordFields::find(std::string_view key) const {
    if (m_value->is_array()) {
        for (std::size_t i = 0; i < m_keys.size() && i < m_value->size(); ++i)
            if (m_keys[i] == key) return &(*m_value)[i];
        return nullptr;
    }
    const auto it = m_value->find(key);
    return it == m_value->end() ? nullptr : &*it;
}

}  // namespace trevalune

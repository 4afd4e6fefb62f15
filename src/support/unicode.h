#pragma once
// Text rules shared by every component: Unicode White_Space trim, full lower-casing, lossy UTF-8.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trevalune {

// Removes characters with the Unicode White_Space property at both ends. Input must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// The pieces of `text` between runs of White_Space characters, in order; no empty pieces.
// Input must be valid UTF-8.
std::vector<std::string_view> split_white_space(std::string_view text);

// ASCII letters lower-cased, every other byte kept.
std::string ascii_lower(std::string_view text);

// Full Unicode lower-casing (one character may become several), locale-independent.
std::string to_lower_full(std::string_view text);

// Full Unicode upper-casing ("ß" becomes "SS", "ſ" becomes "S"), locale-independent.
std::string to_upper_full(std::string_view text);

// Only the ASCII letters A-Z lowered; every other byte kept.
std::string to_lower_ascii(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// The length of the valid UTF-8 sequence that starts at `at` (1 for ASCII), or 0 when none does:
// for scanners that check the text while they do something else with it.
std::size_t valid_utf8_length_at(std::string_view bytes, std::size_t at);

// The length of valid UTF-8 `text` in UTF-16 code units: the length page script sees of it.
std::size_t utf16_length(std::string_view text);

// Decodes bytes as UTF-8, replacing each maximal invalid subpart with one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The same, taking the bytes: text that is valid already is handed on, not copied.
std::string utf8_lossy_taken(std::string&& bytes);

// Length of the longest prefix of `bytes` that does not end inside an incomplete, still valid,
// UTF-8 sequence: the bytes after it could become a character once more bytes arrive.
std::size_t utf8_complete_prefix(std::string_view bytes);

// How much of an outside value (a name, a path, an id) an error text quotes: enough to recognise
// it, never megabytes.
inline constexpr std::size_t kQuotedValueLimit = 200;

// `text` when it has at most kQuotedValueLimit characters; else its first kQuotedValueLimit
// characters followed by "…". Never cuts inside a UTF-8 sequence.
std::string shortened_for_message(std::string_view text);

}  // namespace trevalune

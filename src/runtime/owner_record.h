#pragma once
// The "key=value" lines of lock and lease files, read by one rule set: lines split at LF with one
// CR before an LF dropped, only the first line with a given prefix looked at, numbers in decimal
// with at most one leading "+" and nothing else around them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace trevalune::runtime {

// The rest of the first line that begins with `prefix`; nullopt when no line does.
std::optional<std::string_view> first_value(std::string_view text, std::string_view prefix);

// An unsigned decimal no larger than `max`, one leading "+" allowed; nullopt for anything else.
std::optional<std::uint64_t> parse_decimal(std::string_view value, std::uint64_t max);

// The number after the first line's `prefix`, or nullopt when that line is absent or holds no
// valid number (a later line with the same prefix is never tried).
std::optional<std::uint64_t> first_number(std::string_view text, std::string_view prefix, std::uint64_t max);

}  // namespace trevalune::runtime

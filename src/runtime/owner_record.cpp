/*
 * Finds a prefixed line in a text and turns its value into a bounded number. The views returned
 * point into the caller's text, which must outlive them, and a missing line and a bad number both
 * end as nullopt.
 */
#include "runtime/owner_record.h"

#include <charconv>

namespace trevalune::runtime {

std::optional<std::string_view> first_value(std::string_view text, std::string_view prefix) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with(prefix)) return line.substr(prefix.size());
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parse_decimal(std::string_view value, std::uint64_t max) {
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty() || value.front() < '0' || value.front() > '9') return std::nullopt;
    std::uint64_t number = 0;
    // Parsing stops at the first foreign character, so the end check refuses "12x"; a value past
    // 64 bits comes back as an error.
    const auto [last, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || last != value.data() + value.size() || number > max) return std::nullopt;
    return number;
}

std::optional<std::uint64_t> first_number(std::string_view text, std::string_view prefix, std::uint64_t max) {
    const auto value = first_value(text, prefix);
    if (!value) return std::nullopt;
    return parse_decimal(*value, max);
}

}  // namespace trevalune::runtime

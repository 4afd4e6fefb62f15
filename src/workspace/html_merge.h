#pragma once
// Joins a generated page into an existing one: the incoming body, wrapped in a marked block, goes
// to the end of the existing body, at most once per page.

#include <string>
#include <string_view>

namespace trevalune {

// The comment that marks a page as already merged.
inline constexpr std::string_view kKivInjectMarker = "<!-- corventis-kiv-inject -->";

// Returns `existing` unchanged when it already carries the marker; otherwise `existing` with the
// injected block placed before its last "</body>", else before its last "</html>", else appended
// after a line break. Never fails.
std::string merge_html_body(std::string_view existing, std::string_view incoming);

}  // namespace trevalune

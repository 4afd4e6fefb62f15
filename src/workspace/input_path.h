#pragma once
// Cleaning the paths the page sends: whole paths typed or pasted by the user, and the relative
// paths of files inside a workspace root.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace trevalune {

// Texts from the page are UTF-8 already; anything else is read leniently rather than refused.
std::string readable_text(std::string_view text);

// Removes the invisible characters, surrounding quotes and trailing separators that typed or
// pasted paths carry. Never fails.
std::string normalize_input_path(std::string_view text);

// Plain names only: "\" and "/" both separate, leading separators and "." components vanish,
// "..", a drive prefix and an empty result fail with "Invalid relative path".
Result<std::filesystem::path> sanitize_relative_path(std::string_view text);

}  // namespace trevalune

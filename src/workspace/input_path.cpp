/*
 * Turns path text into a form fit for file system calls, in two strengths. The lenient way cleans
 * a whole path and yields a string for every input, possibly an empty one, which the caller has to
 * judge. The strict way accepts a relative path of plain names and otherwise returns one fixed
 * error. Both work on the text alone and never look at the disk, so links remain for the caller to
 * resolve.
 */
#include "workspace/input_path.h"

#include <algorithm>

#include "support/unicode.h"

namespace trevalune {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kInvalidRelativePath = "Invalid relative path";

bool strip_prefix(std::string& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.erase(0, prefix.size());
    return true;
}

bool strip_suffix(std::string& text, std::string_view suffix) {
    if (!text.ends_with(suffix)) return false;
    text.erase(text.size() - suffix.size());
    return true;
}

}  // namespace

std::string readable_text(std::string_view text) { return is_valid_utf8(text) ? std::string(text) : utf8_lossy(text); }

std::string normalize_input_path(std::string_view input) {
    static constexpr std::string_view kInvisible[] = {
        "\u200B", "\u200C", "\u200D", "\u200E", "\u200F", "\uFEFF",
    };
    static constexpr std::string_view kQuotes[] = {"\"", "\u2018", "\u2019", "\u201C", "\u201D"};

    std::string text = readable_text(input);
    // These go before the trim and the quotes, because one sitting outside a quote would hide it
    // from the prefix and suffix tests. The search resumes at the erased position, so neighbours
    // are found too.
    for (std::string_view invisible : kInvisible)
        for (auto at = text.find(invisible); at != std::string::npos; at = text.find(invisible, at))
            text.erase(at, invisible.size());
    text = std::string(trim_white_space(text));
    // Passes repeat until one removes nothing, so nested quotes go in any order. The strip call
    // stands left of `||` to run even when `stripped` is already true. Spaces inside the quotes
    // stay.
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (std::string_view quote : kQuotes) stripped = strip_prefix(text, quote) || stripped;
    }
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (std::string_view quote : kQuotes) stripped = strip_suffix(text, quote) || stripped;
    }
    // A short text keeps its separator: "/" and a drive root stay as they are.
    if (text.size() > 3 && (text.ends_with('\\') || text.ends_with('/'))) text.erase(text.find_last_not_of("\\/") + 1);
    return text;
}

Result<fs::path> sanitize_relative_path(std::string_view input) {
    const auto invalid = [] { return Error::of(std::string(kInvalidRelativePath)); };
    if (!is_valid_utf8(input) || input.find('\0') != std::string_view::npos) return invalid();
    std::string_view text = trim_white_space(input);
    while (!text.empty() && (text.front() == '\\' || text.front() == '/')) text.remove_prefix(1);
    if (text.empty()) return invalid();
    // A drive prefix ("C:", "C:x") is a component of its own, never a name.
    const auto is_ascii_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // Tested after the leading separators are gone, so "/C:/x" is refused as well.
    if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') return invalid();

    fs::path relative;
    while (!text.empty()) {
        // Without a further separator the search gives npos, which the minimum turns into the rest
        // of the text. "a//b" yields "a", an empty component and "b".
        const std::size_t end = std::min(text.find_first_of("\\/"), text.size());
        const std::string_view component = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (component.empty() || component == ".") continue;
        // Refused even where it would stay inside, as in "a/../b".
        if (component == "..") return invalid();
        relative /= fs::path(std::string(component));
    }
    // Input such as "./." passes the earlier empty test but leaves no name.
    if (relative.empty()) return invalid();
    return relative;
}

}  // namespace trevalune

/*
 * Decides whether a page may run a plugin command. The origin, the window label and the command
 * name must all pass; the label is tried against patterns, while the command must match exactly.
 */
#include "shell/grants.h"

#include <algorithm>

#include "support/unicode.h"

namespace trevalune::shell {

std::optional<PluginCommandName> split_plugin_command(std::string_view name) {
    constexpr std::string_view kPrefix = "plugin:";
    if (!name.starts_with(kPrefix)) return std::nullopt;
    const std::string_view rest = name.substr(kPrefix.size());
    const std::size_t bar = rest.find('|');
    // Both halves must be non-empty, so "plugin:event|" and "plugin:|emit" are refused. Only the
    // first bar splits; a later one stays in the command.
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
    return PluginCommandName{rest.substr(0, bar), rest.substr(bar + 1)};
}

bool window_label_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob with one backtrack point for the last "*".
    std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
    while (l < label.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
            ++p, ++l;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++, resume = l;
        } else if (star != std::string_view::npos) {
            // The last star takes one more character and matching resumes after it. With "*ab" and
            // "aab", the first try fails at the second "a"; the star then takes the first "a" and
            // "ab" matches.
            p = star + 1, l = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool is_granted(const GrantTable& grants, std::string_view name, std::string_view window_label, bool own_origin) {
    if (grants.local_only && !own_origin) return false;
    const bool window_granted =
        std::any_of(grants.windows.begin(), grants.windows.end(),
                    [&](std::string_view pattern) { return window_label_matches(pattern, window_label); });
    // The binary search needs the command list sorted in string_view order; an unsorted list could
    // miss granted names.
    return window_granted && std::binary_search(grants.commands.begin(), grants.commands.end(), name);
}

std::string not_allowed_text(std::string_view name) {
    return "Command " + shortened_for_message(name) + " not allowed by ACL";
}

}  // namespace trevalune::shell

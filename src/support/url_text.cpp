/*
 * Extracts the authority from an https URL by plain text steps, without decoding it or changing
 * letter case.
 */
#include "support/url_text.h"

#include "support/unicode.h"

namespace trevalune {

std::optional<std::string_view> https_authority(std::string_view url) {
    std::string_view rest = trim_white_space(url);
    constexpr std::string_view kScheme = "https://";
    if (!rest.starts_with(kScheme)) return std::nullopt;
    rest.remove_prefix(kScheme.size());
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    return authority;
}

}  // namespace trevalune

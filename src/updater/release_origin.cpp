#include "updater/release_origin.h"

#include <algorithm>

#include "platform/build_profile.h"
#include "support/unicode.h"

namespace trevalune::updater {

bool release_url_allowed(std::string_view url) {
    if (url.find('#') != std::string_view::npos) return false;
    if (!is_valid_utf8(url)) return false;
    std::string_view rest = trim_white_space(url);
    constexpr std::string_view kScheme = "https://";
    if (!rest.starts_with(kScheme)) return false;
    rest.remove_prefix(kScheme.size());
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    if (std::count(authority.begin(), authority.end(), ':') > 1) return false;
    const std::size_t colon = authority.find(':');
    std::string_view host = authority.substr(0, colon);
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return false;
    if (colon != std::string_view::npos && authority.substr(colon + 1) != "443") return false;
    return to_lower_ascii(host) == platform::release_host();
}

}  // namespace trevalune::updater

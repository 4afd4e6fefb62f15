/*
 * Decides whether a URL may be fetched for an update by cutting its authority into host and port
 * and holding each against one fixed value.
 */
#include "updater/release_origin.h"

#include <algorithm>

#include "platform/build_profile.h"
#include "support/unicode.h"
#include "support/url_text.h"

namespace trevalune::updater {

bool release_url_allowed(std::string_view url) {
    if (url.find('#') != std::string_view::npos) return false;
    if (!is_valid_utf8(url)) return false;
    const auto found = https_authority(url);
    if (!found) return false;
    const std::string_view authority = *found;
    if (std::count(authority.begin(), authority.end(), ':') > 1) return false;
    // Without a colon this is npos, so the host is the whole authority and the port test is
    // skipped; a bare "host:" fails there because its port is empty.
    const std::size_t colon = authority.find(':');
    std::string_view host = authority.substr(0, colon);
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return false;
    if (colon != std::string_view::npos && authority.substr(colon + 1) != "443") return false;
    return to_lower_ascii(host) == platform::release_host();
}

}  // namespace trevalune::updater

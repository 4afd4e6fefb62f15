#pragma once
// The one trusted release origin: https on the build's release host, port 443 only.

#include <string_view>

namespace trevalune::updater {

// No "#" anywhere; after trimming, "https://", an authority without "@" and with at most one ":",
// a port (when given) of exactly "443", and a host (trailing dots dropped, ASCII lowered) equal to
// the release host. Path and query are free.
bool release_url_allowed(std::string_view url);

}  // namespace trevalune::updater

#pragma once
// The page's own origin: our URI scheme on the pseudo-host "localhost". Every asset is served under
// it, and only pages of it may call the back end.

#include <string>
#include <string_view>

namespace trevalune::shell {

inline constexpr std::string_view kAppScheme = "trevalune";
inline constexpr std::string_view kAppOrigin = "trevalune://localhost";

// The URL of a window's page ("index.html" → "trevalune://localhost/index.html").
std::string page_url(std::string_view window_url);

// True when `uri` is on our origin: exactly "trevalune://localhost", followed by nothing, "/", "?" or
// "#". A port, user information or another host is another origin.
bool is_app_uri(std::string_view uri);

}  // namespace trevalune::shell

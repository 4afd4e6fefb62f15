/*
 * Builds page URLs on the application's origin and tests whether a URI belongs to it.
 */
#include "shell/app_origin.h"

namespace trevalune::shell {

std::string page_url(std::string_view window_url) {
    std::string url(kAppOrigin);
    if (!window_url.starts_with('/')) url += '/';
    url += window_url;
    return url;
}

bool is_app_uri(std::string_view uri) {
    if (!uri.starts_with(kAppOrigin)) return false;
    const std::string_view rest = uri.substr(kAppOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace trevalune::shell

#pragma once
// The text rules the program's URL checks share, applied to the URL as written.

#include <optional>
#include <string_view>

namespace trevalune {

// The authority of `url` once trimmed of white space: the text after a leading "https://" (in
// exactly these lower-case letters) up to the first "/" or the end. nullopt when the URL does not
// begin so, or the authority is empty or holds user information ("@"). `url` must be valid UTF-8.
std::optional<std::string_view> https_authority(std::string_view url);

}  // namespace trevalune

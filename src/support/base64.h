#pragma once
// Base64 (standard alphabet, padded), as the page's btoa writes it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace trevalune {

// The bytes `text` encodes; nullopt when it is not padded standard base64.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace trevalune

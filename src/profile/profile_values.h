#pragma once
// The built release values, shared by both profiles. TREVALUNE_RELEASE_HOST and
// TREVALUNE_RELEASE_PUBLIC_KEY come from the CMake cache, which has checked their form.

#include <array>
#include <optional>
#include <string_view>

namespace trevalune::profile {

inline constexpr std::string_view kBuiltReleaseHost = TREVALUNE_RELEASE_HOST;
inline constexpr std::string_view kBuiltReleaseKeyHex = TREVALUNE_RELEASE_PUBLIC_KEY;

// 64 hex digits as 32 bytes; nullopt for anything else.
inline std::optional<std::array<unsigned char, 32>> key_from_hex(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::array<unsigned char, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = nibble(hex[2 * i]), low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return key;
}

}  // namespace trevalune::profile

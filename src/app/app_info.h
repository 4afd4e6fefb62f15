#pragma once

namespace trevalune {

inline constexpr const char* kProductName = "Corventis Trevalune";
inline constexpr const char* kAppVersion = "1.3.28";
inline constexpr const char* kAppIdentifier = "io.corventis.trevalune";

}  // namespace trevalune

#pragma once
// The program's own version: what app_version answers and what the update check compares against.

namespace trevalune {

inline constexpr const char* kAppVersion = "1.3.28";

}  // namespace trevalune

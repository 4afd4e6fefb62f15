/*
 * Holds the product texts as compile-time constants, shared by every including source.
 */
#pragma once

#include "support/app_version.h"

namespace trevalune {

inline constexpr const char* kProductName = "Corventis Trevalune";
inline constexpr const char* kAppIdentifier = "io.corventis.trevalune";

}  // namespace trevalune

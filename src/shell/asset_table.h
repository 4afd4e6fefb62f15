#pragma once
// Lookup in the compile-time perfect-hash asset table: one hash, one key comparison, no allocation.

#include <cstdint>
#include <string_view>

#include "shell/app_context.h"

namespace trevalune::shell {

// FNV-1a, 64 bits, over the key's bytes, its offset basis XOR `seed`. tools/embed_manifest.mjs
// computes the same function when it places the keys.
std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed);

// The asset stored under exactly `key`, or nullptr.
const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view key);

}  // namespace trevalune::shell

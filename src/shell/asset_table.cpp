/*
 * Finds an embedded asset by hashing its key to one slot and comparing the key stored there, with
 * no probing beyond it.
 */
#include "shell/asset_table.h"

namespace trevalune::shell {

std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed) {
    std::uint64_t hash = 0xcbf29ce484222325ULL ^ seed;
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view key) {
    // An empty table has to leave here, as the modulo below would divide by zero.
    if (table.slots.empty() || key.empty()) return nullptr;
    const EmbeddedAsset& slot = table.slots[asset_key_hash(key, table.seed) % table.slots.size()];
    return slot.key == key ? &slot : nullptr;
}

}  // namespace trevalune::shell

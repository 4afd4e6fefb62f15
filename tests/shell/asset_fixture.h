#pragma once
// A small asset table built the way the build builds the real one: Brotli bodies in a perfect-hash
// table, for tests of the serving rules that must not depend on the interface build.

#include <brotli/encode.h>

#include <map>
#include <string>
#include <vector>

#include "shell/app_context.h"
#include "shell/asset_table.h"

namespace trevalune::testing {

class FixtureAssets {
public:
    explicit FixtureAssets(std::map<std::string, std::string> files) : m_keys() {
        for (auto& [key, plain] : files) {
            m_keys.push_back(key);
            m_bodies.push_back(compress(plain));
        }
        place();
    }

    // Replaces the stored bytes of `key` (for broken-table cases).
    void corrupt(const std::string& key) {
        for (std::size_t i = 0; i < m_keys.size(); ++i)
            if (m_keys[i] == key) m_bodies[i] = {0x1b, 0x02, 0x00, 0xff, 0xff};
        place();
    }

    AssetTable table() const { return AssetTable{m_seed, m_slots}; }

    static std::vector<std::uint8_t> compress(const std::string& plain) {
        std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
        std::size_t size = out.size();
        BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                              reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data());
        out.resize(size);
        return out;
    }

private:
    void place() {
        const std::size_t slots = m_keys.size() * 2;
        for (m_seed = 0;; ++m_seed) {
            std::vector<EmbeddedAsset> placed(slots);
            bool collided = false;
            for (std::size_t i = 0; i < m_keys.size() && !collided; ++i) {
                EmbeddedAsset& slot = placed[shell::asset_key_hash(m_keys[i], m_seed) % slots];
                if (!slot.key.empty()) collided = true;
                slot = EmbeddedAsset{m_keys[i], m_bodies[i]};
            }
            if (!collided) {
                m_slots = std::move(placed);
                return;
            }
        }
    }

    std::vector<std::string> m_keys;
    std::vector<std::vector<std::uint8_t>> m_bodies;
    std::uint64_t m_seed = 0;
    std::vector<EmbeddedAsset> m_slots;
};

}  // namespace trevalune::testing

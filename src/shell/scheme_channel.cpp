/*
 * Makes random names and uses them as one-time keys to waiting reply texts and as the secret a
 * posted call must present. `put` files a text under a fresh name, `reply_slot_of` cuts that name
 * out of a request path, and `take` hands the text over and drops the slot. `issue` makes the
 * secret on first use; until then `admits` refuses everything.
 */
#include "shell/scheme_channel.h"

#include <array>
#include <cstddef>

#include "platform/random_bytes.h"

namespace trevalune::shell {

std::string random_name() {
    std::array<std::byte, 16> random{};
    platform::fill_random(random);
    constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    name.reserve(2 * random.size());
    for (const std::byte b : random) {
        const auto value = std::to_integer<unsigned>(b);
        // High digit first: the byte 0xA7 gives 10, then 7, so "a7".
        name += kHex[value >> 4];
        name += kHex[value & 0xF];
    }
    return name;
}

std::string ReplySlots::put(ReplyText text) {
    for (;;) {
        // A repeat of 128 random bits is not expected; were it to happen, no text may be lost.
        auto [slot, fresh] = m_texts.try_emplace(random_name());
        if (!fresh) continue;
        slot->second = std::move(text);
        return slot->first;
    }
}

std::optional<ReplyText> ReplySlots::take(std::string_view name) {
    const auto slot = m_texts.find(std::string(name));
    if (slot == m_texts.end()) return std::nullopt;
    ReplyText text = std::move(slot->second);
    m_texts.erase(slot);
    return text;
}

std::optional<std::string_view> reply_slot_of(std::string_view request_path) {
    if (!request_path.starts_with(kReplySlotPath)) return std::nullopt;
    return request_path.substr(kReplySlotPath.size());
}

const std::string& CallSecret::issue() {
    if (m_secret.empty()) m_secret = random_name();
    return m_secret;
}

bool CallSecret::admits(std::string_view presented) const {
    // Without the first test an empty `presented` would match a secret not yet issued.
    if (m_secret.empty() || presented.size() != m_secret.size()) return false;
    unsigned char differs = 0;
    for (std::size_t i = 0; i < presented.size(); ++i)
        differs |= static_cast<unsigned char>(presented[i] ^ m_secret[i]);
    return differs == 0;
}

}  // namespace trevalune::shell

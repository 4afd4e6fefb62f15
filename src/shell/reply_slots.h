#pragma once
// Large texts of replies to the page, waiting until the page fetches them from our scheme. Each
// waits under a name of 128 random bits, is handed out once and is gone then; what the page never
// fetched goes with its document.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace trevalune::shell {

// The path under which the page fetches a waiting text: this, then the slot's name.
inline constexpr std::string_view kReplySlotPath = "/~reply/";

class ReplySlots {
public:
    // Keeps `text` and returns its slot's name: 32 lower-case hexadecimal digits.
    std::string put(std::string text);
    // The text under `name`, once; nullopt for a name that is not waiting.
    std::optional<std::string> take(std::string_view name);
    // The document they were for is gone.
    void clear() { m_texts.clear(); }
    std::size_t size() const { return m_texts.size(); }

private:
    std::unordered_map<std::string, std::string> m_texts;
};

// The slot's name in a request path of our scheme ("/~reply/<name>"), or nullopt when the path is
// not one of a slot's.
std::optional<std::string_view> reply_slot_of(std::string_view request_path);

}  // namespace trevalune::shell

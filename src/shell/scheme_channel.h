#pragma once
// The page channel's road through our scheme, for large texts, which WebKit moves faster as a
// fetch's body than as a script message (see shell/page_bridge.cpp):
// - the large texts of replies wait until our script fetches them. Each waits under a name of 128
//   random bits, is handed out once and is gone then; what was never fetched goes with its
//   document. A text may wait there while it is still being made (a body still downloading): our
//   script is told its name at once and reads it as it comes;
// - a large call is POSTed by our script, headed by the document's secret: 128 random bits that
//   only our script world is told, over the message channel. Any page or frame can send a POST to
//   our scheme; without the secret it is refused.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "support/streamed_text.h"

namespace trevalune::shell {

// The path under which the page fetches a waiting text: this, then the slot's name.
inline constexpr std::string_view kReplySlotPath = "/~reply/";
// The path our script POSTs a large call to: the secret, a line feed, then the text a message
// holds (the origin, a line feed and the call's text).
inline constexpr std::string_view kPostedCallPath = "/~call";

// 32 lower-case hexadecimal digits of 128 bits from the kernel's random source.
std::string random_name();

// The secret of the document shown: made when our script first asks for it, forgotten when the
// document is replaced.
class CallSecret {
public:
    // The current secret, made now if there is none.
    const std::string& issue();
    // True only for the current secret; compared in a time that does not depend on where it differs.
    bool admits(std::string_view presented) const;
    void forget() { m_secret.clear(); }

private:
    std::string m_secret;  // empty: none issued
};

// A reply's text at its slot: whole, or still being made.
using ReplyText = std::variant<std::string, std::shared_ptr<StreamedText>>;

class ReplySlots {
public:
    // Keeps `text` and returns its slot's name: 32 lower-case hexadecimal digits.
    std::string put(ReplyText text);
    // The text under `name`, once; nullopt for a name that is not waiting.
    std::optional<ReplyText> take(std::string_view name);
    // The document they were for is gone.
    void clear() { m_texts.clear(); }
    std::size_t size() const { return m_texts.size(); }

private:
    std::unordered_map<std::string, ReplyText> m_texts;
};

// The slot's name in a request path of our scheme ("/~reply/<name>"), or nullopt when the path is
// not one of a slot's.
std::optional<std::string_view> reply_slot_of(std::string_view request_path);

}  // namespace trevalune::shell

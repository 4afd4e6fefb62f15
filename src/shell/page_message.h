#pragma once
// The wire form of the page's calls, replies and events, read at the edge into plain values.
//   call   {"id": <any JSON>, "cmd": "<name>", "args": <any JSON>}     args may be left out: {}
//          {"id": <any JSON>, "cmd": "<name>", "bytes": "<base64>"}    a raw byte buffer
//          {"id", "cmd", "args", "text": ["<key>", …]} and, beside it, a text: the member of `args`
//          those keys lead to (null in the JSON) is that text, which thus needs no JSON parse
//   reply  {"id": <the call's id>, "ok": true, "value": <JSON>} or {"id", "ok": false, "error": "<text>"}
//          ~<slot>\n{"id", "ok": true, "value": <JSON>, "text": [] or ["<key>"]}
//          a large text of the value (the whole value, or its member <key>, null in the value) waits
//          at our scheme under <slot> (shell/scheme_channel.h); the page fetches it as it is
//   event  {"event": "<name>", "payload": <JSON>}                       see render_page_event
//          {"event", "payload", "text": ["<key>", <length>]}           the payload's text rides beside
//   batch  <length>\n[<event>, <event>, …]\n<texts>
//          the events of one delivery to the page, in emission order, then the texts of those that
//          have one, in the same order and as they are; <length> is the texts' UTF-16 length. Our
//          JSON holds no raw line feed, so the page finds the list at the second one and takes each
//          text by its length, without a JSON parse of it.
//   The reply to the page's request for events is the batches waiting, one after the other; the
//   reply to a call is the batches waiting, then the reply.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_call.h"
#include "support/json.h"
#include "support/result.h"

namespace trevalune::shell {

struct PageCall {
    std::string cmd;
    Payload args;  // any JSON value, or the bytes of a raw buffer
};

// One message from the page, read once. `id` is there whenever the text shows one, also for a
// message that is refused (a fault after the id, or a part nested too deep anywhere), so the
// refusal reaches the call that sent it.
struct PageMessage {
    std::optional<Json> id;
    Result<PageCall> call;  // refused: "invalid IPC message: {reason}"
};

// `beside`: the text that came beside the call's JSON, if any.
PageMessage read_page_message(std::string_view text, std::optional<std::string_view> beside = std::nullopt);

// A call's id as its reply carries it: null for a message that showed none.
std::string reply_message(const Json& id, const Answer& answer);
// The same written onto the end of `out` (the events that go before it).
void append_reply_message(std::string& out, const Json& id, const Answer& answer);

// A string of a resolved value at least this long goes to the page by our scheme, as it is: no JSON
// escaping here, no parse there. A fetch costs a round trip of its own, which a text this long
// repays many times over (the reply's path costs ~14 ms a megabyte more than a fetch).
inline constexpr std::size_t kSchemeTextBytes = 256 * 1024;

// The text of a value that goes by our scheme, and where in the value it belongs.
struct SchemeText {
    std::string text;
    std::optional<std::string> member;  // none: it is the whole value
};

// Takes out of `value` its string that goes by our scheme, leaving null in its place: the value
// itself, or else the longest string member of an object value, if at least kSchemeTextBytes long.
// None for a text that is not UTF-8: the reply's own path writes U+FFFD into it, as before.
std::optional<SchemeText> take_scheme_text(Json& value);

// The reply of a resolved answer whose text, taken out of `value`, waits under `slot`.
void append_slot_reply(std::string& out, const Json& id, const Json& value, std::string_view slot,
                       const std::optional<std::string>& member);

// Bytes of event text per call to the page: each call stays well under 64 KiB, and many small
// events still go out in few calls.
inline constexpr std::size_t kEventBatchBytes = 32 * 1024;

// Event messages waiting for the page, in emission order, grouped into batches of at most
// `limit` bytes; a single message (with its text) longer than that goes alone.
class EventBatcher {
public:
    explicit EventBatcher(std::size_t limit = kEventBatchBytes) : m_limit(limit) {}

    // Appends `message` (a rendered event's text) and the text that rides beside it, `text_units`
    // UTF-16 code units long. When they do not fit behind the messages already waiting, those come
    // back first as a finished batch.
    std::optional<std::string> add(std::string_view message, std::string_view text = {}, std::size_t text_units = 0);

    // The waiting messages as a finished batch; nullopt when none wait.
    std::optional<std::string> take();

    bool empty() const { return m_list.empty(); }

private:
    std::size_t m_limit;
    std::string m_list;   // "[m1,m2" while messages wait
    std::string m_texts;  // their texts, one after the other
    std::size_t m_text_units = 0;
};

}  // namespace trevalune::shell

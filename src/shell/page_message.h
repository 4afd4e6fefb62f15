#pragma once
// The wire form of the page's calls, replies and events, read at the edge into plain values.
//   call   {"id": <any JSON>, "cmd": "<name>", "args": <any JSON>}     args may be left out: {}
//          {"id": <any JSON>, "cmd": "<name>", "bytes": "<base64>"}    a raw byte buffer
//   reply  {"id": <the call's id>, "ok": true, "value": <JSON>} or {"id", "ok": false, "error": "<text>"}
//   event  {"event": "<name>", "payload": <JSON>}                       see render_page_event
//   events [<event>, <event>, …]    the events of one call to the page, in emission order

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

PageMessage read_page_message(std::string_view text);

// A call's id as its reply carries it: null for a message that showed none.
std::string reply_message(const Json& id, const Answer& answer);

// Bytes of event text per call to the page: each call stays well under 64 KiB, and many small
// events still go out in few calls.
inline constexpr std::size_t kEventBatchBytes = 32 * 1024;

// Event messages waiting for the page, in emission order, grouped into `events` texts of at most
// `limit` bytes; a single message longer than that goes alone.
class EventBatcher {
public:
    explicit EventBatcher(std::size_t limit = kEventBatchBytes) : m_limit(limit) {}

    // Appends `message` (a rendered event's text). When it does not fit behind the messages
    // already waiting, those come back first as a finished batch.
    std::optional<std::string> add(std::string_view message);

    // The waiting messages as a finished batch; nullopt when none wait.
    std::optional<std::string> take();

    bool empty() const { return m_open.empty(); }

private:
    std::size_t m_limit;
    std::string m_open;  // "[m1,m2" while messages wait
};

}  // namespace trevalune::shell

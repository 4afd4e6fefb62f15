#pragma once
// The wire form of the page's calls, replies and events, parsed at the edge into plain values.
//   call   {"id": <any JSON>, "cmd": "<name>", "args": {…}}    args may be left out: {}
//   reply  {"id": <the call's id>, "ok": true, "value": <JSON>} or {"id", "ok": false, "error": "<text>"}
//   event  {"event": "<name>", "payload": <JSON>}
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
    Json id;
    std::string cmd;
    Json args;  // always an object
};

// Errors read "invalid IPC message: {reason}".
Result<PageCall> parse_page_call(std::string_view text);

// The id of a message that did not parse as a call, when one can be found; else null.
Json page_call_id(std::string_view text);

std::string reply_message(const Json& id, const Answer& answer);
std::string event_message(std::string_view event, const Json& payload);

// Bytes of event text per call to the page: WebKit keeps the arguments of evaluated calls alive
// for a while, so each call stays well under 64 KiB.
inline constexpr std::size_t kEventBatchBytes = 32 * 1024;

// Event messages waiting for the page, in emission order, grouped into `events` texts of at most
// `limit` bytes; a single message longer than that goes alone.
class EventBatcher {
public:
    explicit EventBatcher(std::size_t limit = kEventBatchBytes) : m_limit(limit) {}

    // Appends `message` (event_message text). When it does not fit behind the messages already
    // waiting, those come back first as a finished batch.
    std::optional<std::string> add(std::string_view message);

    // The waiting messages as a finished batch; nullopt when none wait.
    std::optional<std::string> take();

    bool empty() const { return m_open.empty(); }

private:
    std::size_t m_limit;
    std::string m_open;  // "[m1,m2" while messages wait
};

}  // namespace trevalune::shell

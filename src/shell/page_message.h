#pragma once
// The wire form of the page's calls, replies and events, parsed at the edge into plain values.
//   call   {"id": <any JSON>, "cmd": "<name>", "args": {…}}    args may be left out: {}
//   reply  {"id": <the call's id>, "ok": true, "value": <JSON>} or {"id", "ok": false, "error": "<text>"}
//   event  {"event": "<name>", "payload": <JSON>}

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

}  // namespace trevalune::shell

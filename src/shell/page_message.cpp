#include "shell/page_message.h"

#include <algorithm>
#include <utility>

namespace trevalune::shell {
namespace {

Error invalid_message(std::string_view reason) {
    return Error::of("invalid IPC message: " + std::string(reason));
}

Json parse_or_discarded(std::string_view text) {
    return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace

Result<PageCall> parse_page_call(std::string_view text) {
    Json message = parse_or_discarded(text);
    if (message.is_discarded()) return invalid_message("not JSON");
    if (!message.is_object()) return invalid_message("expected an object");
    const auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
        return invalid_message("`cmd` must be a command name");
    PageCall call;
    if (auto id = message.find("id"); id != message.end()) call.id = std::move(*id);
    call.cmd = cmd->get<std::string>();
    const auto args = message.find("args");
    if (args == message.end() || args->is_null()) call.args = Json::object();
    else if (args->is_object()) call.args = std::move(*args);
    else return invalid_message("`args` must be an object");
    return call;
}

Json page_call_id(std::string_view text) {
    const Json message = parse_or_discarded(text);
    if (!message.is_object()) return nullptr;
    const auto id = message.find("id");
    return id == message.end() ? Json(nullptr) : *id;
}

std::string reply_message(const Json& id, const Answer& answer) {
    Json reply = Json::object();
    reply["id"] = id;
    reply["ok"] = answer.resolved;
    if (answer.resolved) reply["value"] = answer.value;
    else reply["error"] = answer.error;
    // A value holding text that is not UTF-8 is sent with U+FFFD rather than dropping the answer.
    return to_compact_json(reply);
}

std::string event_message(std::string_view event, const Json& payload) {
    // Written in two parts rather than as one object, so the payload (up to a terminal read) is not
    // copied first.
    return "{\"event\":" + to_compact_json(Json(event)) + ",\"payload\":" + to_compact_json(payload) + "}";
}

std::optional<std::string> EventBatcher::add(std::string_view message) {
    std::optional<std::string> finished;
    // One byte for the separator before `message`, one for the closing bracket.
    if (!m_open.empty() && m_open.size() + message.size() + 2 > m_limit) finished = take();
    if (m_open.empty()) {
        m_open.reserve(std::max(m_limit, message.size() + 2));
        m_open += '[';
    } else {
        m_open += ',';
    }
    m_open += message;
    return finished;
}

std::optional<std::string> EventBatcher::take() {
    if (m_open.empty()) return std::nullopt;
    m_open += ']';
    return std::exchange(m_open, std::string());
}

}  // namespace trevalune::shell

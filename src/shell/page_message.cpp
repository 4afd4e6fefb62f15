#include "shell/page_message.h"

#include <utility>

#include "support/base64.h"
#include "support/unicode.h"

namespace trevalune::shell {
namespace {

Error invalid_message(std::string_view reason) { return Error::of("invalid IPC message: " + std::string(reason)); }

// Puts the text that came beside the call's JSON where its "text" names: a member of `args` (a
// path of keys through objects), which the JSON holds as null.
Result<void> place_beside(Json& message, Json& args, std::string_view beside) {
    const auto path = message.find("text");
    Json* at = &args;
    const bool named = path != message.end() && path->is_array() && !path->empty();
    for (const Json& key : named ? *path : Json::array()) {
        const auto member =
            at->is_object() && key.is_string() ? at->find(key.get_ref<const std::string&>()) : at->end();
        if (!at->is_object() || member == at->end()) {
            at = nullptr;
            break;
        }
        at = &*member;
    }
    if (!named || !at || !at->is_null()) return invalid_message("`text` must name a member of `args`");
    // Our script sends well-formed text only, which comes as UTF-8.
    *at = is_valid_utf8(beside) ? std::string(beside) : utf8_lossy(beside);
    return {};
}

Result<PageCall> call_of(Json& message, std::optional<std::string_view> beside) {
    const auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return invalid_message("`cmd` must be a command name");
    PageCall call{cmd->get<std::string>(), Json::object()};
    if (const auto bytes = message.find("bytes"); bytes != message.end()) {
        auto decoded = bytes->is_string() ? decode_base64(bytes->get_ref<const std::string&>()) : std::nullopt;
        if (!decoded) return invalid_message("`bytes` must be base64 text");
        call.args = std::move(*decoded);
    } else if (const auto args = message.find("args"); args != message.end()) {
        call.args = std::move(*args);
    }
    if (beside) {
        if (!std::holds_alternative<Json>(call.args)) return invalid_message("`text` must name a member of `args`");
        TRY(place_beside(message, std::get<Json>(call.args), *beside));
    }
    return call;
}

}  // namespace

PageMessage read_page_message(std::string_view text, std::optional<std::string_view> beside) {
    // The page's JSON.stringify writes a lone surrogate as an escape that strict JSON refuses.
    JsonReading reading = read_json(text, JsonReadRules{.lone_surrogate_as_replacement = true});
    std::optional<Json> id;
    if (reading.value.is_object()) {
        if (const auto found = reading.value.find("id"); found != reading.value.end()) id = std::move(*found);
    }
    if (reading.error) {
        return PageMessage{std::move(id), invalid_message(reading.too_deep ? reading.error->text : "not JSON")};
    }
    if (!reading.value.is_object()) return PageMessage{std::nullopt, invalid_message("expected an object")};
    return PageMessage{std::move(id), call_of(reading.value, beside)};
}

void append_reply_message(std::string& out, const Json& id, const Answer& answer) {
    // Written in parts onto `out` rather than as one object, so the value (a whole file's text, say)
    // is escaped straight into place and copied no further. Text that is not UTF-8 is sent with
    // U+FFFD rather than dropping the answer.
    out += "{\"id\":";
    append_compact_json(out, id);
    if (answer.resolved) {
        out += ",\"ok\":true,\"value\":";
        append_compact_json(out, answer.value);
    } else {
        out += ",\"ok\":false,\"error\":";
        append_compact_json(out, Json(answer.error));
    }
    out += '}';
}

namespace {

bool goes_by_scheme(const Json& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.size() >= kSchemeTextBytes && is_valid_utf8(text);
}

SchemeText taken(Json& value, std::optional<std::string> member) {
    SchemeText text{std::move(value.get_ref<std::string&>()), std::move(member)};
    value = nullptr;
    return text;
}

}  // namespace

std::optional<SchemeText> take_scheme_text(Json& value) {
    if (goes_by_scheme(value)) return taken(value, std::nullopt);
    if (!value.is_object()) return std::nullopt;
    Json* longest = nullptr;
    std::string_view key;
    for (auto member = value.begin(); member != value.end(); ++member) {
        if (!member->is_string()) continue;
        if (longest && member->get_ref<const std::string&>().size() <= longest->get_ref<const std::string&>().size())
            continue;
        longest = &*member;
        key = member.key();
    }
    if (!longest || !goes_by_scheme(*longest)) return std::nullopt;
    return taken(*longest, std::string(key));
}

void append_slot_reply(std::string& out, const Json& id, const Json& value, std::string_view slot,
                       const std::optional<std::string>& member) {
    // The slot's line first: our script sees it without reading the JSON.
    out += '~';
    out += slot;
    out += '\n';
    out += "{\"id\":";
    append_compact_json(out, id);
    out += ",\"ok\":true,\"value\":";
    append_compact_json(out, value);
    out += ",\"text\":[";
    if (member) append_compact_json(out, Json(*member));
    out += "]}";
}

std::string reply_message(const Json& id, const Answer& answer) {
    std::string reply;
    append_reply_message(reply, id, answer);
    return reply;
}

namespace {

// The bytes of a finished batch of `list` bytes of "[m1,m2" and these texts.
std::size_t batch_size(std::size_t list, std::size_t texts, std::size_t text_units) {
    return std::to_string(text_units).size() + 1 + list + 2 + texts;
}

}  // namespace

std::optional<std::string> EventBatcher::add(std::string_view message, std::string_view text, std::size_t text_units) {
    std::optional<std::string> finished;
    // One byte for the separator (or the opening bracket) before `message`.
    if (!m_list.empty() && batch_size(m_list.size() + 1 + message.size(), m_texts.size() + text.size(),
                                      m_text_units + text_units) > m_limit)
        finished = take();
    m_list += m_list.empty() ? '[' : ',';
    m_list += message;
    m_texts += text;
    m_text_units += text_units;
    return finished;
}

std::optional<std::string> EventBatcher::take() {
    if (m_list.empty()) return std::nullopt;
    std::string batch = std::to_string(m_text_units);
    batch.reserve(batch_size(m_list.size(), m_texts.size(), m_text_units));
    batch += '\n';
    batch += m_list;
    batch += "]\n";
    batch += m_texts;
    // Cleared, not moved from: the next batch reuses the room.
    m_list.clear();
    m_texts.clear();
    m_text_units = 0;
    return batch;
}

}  // namespace trevalune::shell

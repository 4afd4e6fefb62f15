#pragma once
// Events as page script reads them back from their wire form: a rendered event, and the batches
// at the start of a reply, each event's text put back into its payload.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell_services.h"
#include "support/json.h"

namespace trevalune::testing {

// The bytes of the first `units` UTF-16 code units of valid UTF-8 `text`.
inline std::size_t bytes_of_units(std::string_view text, std::size_t units) {
    std::size_t at = 0;
    while (units > 0 && at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        units -= std::min<std::size_t>(units, length == 4 ? 2 : 1);
        at += length;
    }
    return at;
}

// `event` as the page sees it: {"event", "payload"}, its text (when it says it has one) taken from
// the start of `texts`; returns the bytes taken.
inline std::size_t read_event(Json& event, std::string_view texts) {
    if (!event.contains("text")) return 0;
    const std::size_t bytes = bytes_of_units(texts, event["text"][1].get<std::size_t>());
    event["payload"][event["text"][0].get<std::string>()] = std::string(texts.substr(0, bytes));
    event.erase("text");
    return bytes;
}

// A rendered event as the page sees it.
inline Json page_sees(const PageEvent& event) {
    Json seen = Json::parse(event.message);
    read_event(seen, event.text);
    return seen;
}

struct EventBatch {
    std::string list;          // "[m1,m2]" as sent
    std::vector<Json> events;  // as the page sees them
    std::size_t bytes = 0;     // of the whole batch
};

// The batches at the start of `reply`; `end` (if given) gets where they end.
inline std::vector<EventBatch> read_event_batches(std::string_view reply, std::size_t* end = nullptr) {
    std::vector<EventBatch> batches;
    std::size_t at = 0;
    while (at < reply.size() && reply[at] >= '0' && reply[at] <= '9') {
        const std::size_t counted = reply.find('\n', at);
        const std::size_t list_end = reply.find('\n', counted + 1);
        const std::string_view texts = reply.substr(list_end + 1);
        const std::size_t text_bytes = bytes_of_units(texts, std::stoul(std::string(reply.substr(at, counted - at))));
        EventBatch batch{std::string(reply.substr(counted + 1, list_end - counted - 1)), {}, 0};
        std::size_t taken = 0;
        for (Json& event : Json::parse(batch.list)) {
            taken += read_event(event, texts.substr(taken, text_bytes - taken));
            batch.events.push_back(std::move(event));
        }
        batch.bytes = list_end + 1 + text_bytes - at;
        at += batch.bytes;
        batches.push_back(std::move(batch));
    }
    if (end) *end = at;
    return batches;
}

}  // namespace trevalune::testing

#pragma once
// One command call from the page, as a plain value: name, payload and the means to answer it once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/json.h"
#include "support/streamed_text.h"
#include "support/unique_function.h"

namespace trevalune {

using Bytes = std::vector<std::uint8_t>;

// A JSON value (normally an object of camelCase argument keys) or a raw byte buffer.
using Payload = std::variant<Json, Bytes>;

// The outcome of one call: resolved with a JSON value, or rejected with an error text.
struct Answer {
    bool resolved = true;
    Json value;         // when resolved
    std::string error;  // when rejected

    static Answer resolve(Json json) { return Answer{true, std::move(json), {}}; }
    static Answer reject(std::string text) { return Answer{false, nullptr, std::move(text)}; }
};

// How a call's caller takes a long text member of the answer while the work still makes it, if
// it does (the page does, see shell/page_bridge.cpp): the text then goes on ahead as it comes, and
// the answer, when it follows, finds it there.
struct MemberStreams {
    std::size_t from_bytes = 0;  // a shorter text goes within the answer
    // Window thread: the work streams the text of the answer's member `key` through `text`.
    std::function<void(std::string key, std::shared_ptr<StreamedText> text)> open;
};

// Answers one call exactly once. Move-only; answering twice is impossible because answering
// consumes it, and one dropped unanswered rejects its call so the page never waits forever.
class Responder {
public:
    using Deliver = UniqueFunction<void(Answer)>;

    explicit Responder(Deliver deliver, std::shared_ptr<const MemberStreams> member_streams = nullptr)
        : m_deliver(std::move(deliver)), m_member_streams(std::move(member_streams)) {}
    Responder(Responder&& other) noexcept
        : m_deliver(std::exchange(other.m_deliver, nullptr)), m_member_streams(std::move(other.m_member_streams)) {}
    Responder& operator=(Responder&& other) noexcept {
        if (this != &other) {
            drop();
            m_deliver = std::exchange(other.m_deliver, nullptr);
            m_member_streams = std::move(other.m_member_streams);
        }
        return *this;
    }
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder() { drop(); }

    void answer(Answer outcome) && {
        auto deliver = std::exchange(m_deliver, nullptr);
        if (deliver) deliver(std::move(outcome));
    }
    void resolve(Json value) && { std::move(*this).answer(Answer::resolve(std::move(value))); }
    void reject(std::string text) && { std::move(*this).answer(Answer::reject(std::move(text))); }

    bool answered() const { return !m_deliver; }
    // Null when the caller takes every answer whole.
    const std::shared_ptr<const MemberStreams>& member_streams() const { return m_member_streams; }

private:
    void drop() {
        if (auto deliver = std::exchange(m_deliver, nullptr))
            deliver(Answer::reject("command was dropped without an answer"));
    }

    Deliver m_deliver;
    std::shared_ptr<const MemberStreams> m_member_streams;
};

struct CommandCall {
    std::string name;
    Payload payload;
    Responder responder;
};

}  // namespace trevalune

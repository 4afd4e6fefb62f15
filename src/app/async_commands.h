#pragma once
// The asynchronous path of the command table. A worker-pool row is handed, undecoded, to the
// worker pool; decoding, the work and the building of the answer run there, and the answer is
// delivered on the window thread. Also the texts this path produces itself.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_call.h"
#include "app/command_table.h"

namespace trevalune {

struct PendingCall;

// Window thread: moves `call` to the pool of `app` and returns at once; nothing is decoded here.
// The row's record is decoded and its handler runs on a pool thread, and the result answers the
// call; a handler that throws, or a work the pool cancels, answers as `row.on_work_failure` says. A
// network row's start runs there too, after the arguments are let go; the call is then answered
// through the LaterAnswer it was given.
void dispatch_to_worker_pool(const CommandRow& row, AppHandle& app, CommandCall& call);

// A text member of a call's answer that goes on ahead while the work makes it, where the call's
// caller takes it so (see MemberStreams); otherwise it does nothing. Copyable, the copies one
// stream; fed from one thread at a time, never blocking.
class MemberStream {
public:
    MemberStream() = default;

    // Whether the caller takes the member so.
    bool possible() const { return m_state != nullptr; }
    // The text made so far, `whole` (it grows at its end only), and the size it will have when
    // known. The stream opens once either reaches the caller's threshold, with everything so far.
    void feed(std::string_view whole, std::optional<std::uint64_t> expected = std::nullopt);
    // What was fed is the member's whole text, as the answer will hold it: only then does the
    // caller take the stream for it (it checks the length, too). Without this it is dropped.
    void complete();

private:
    friend class LaterAnswer;
    struct State {
        ShellServices* shell;
        std::shared_ptr<const MemberStreams> streams;
        std::string key;
        std::shared_ptr<StreamedText> text;  // once opened
        std::size_t fed = 0;
    };
    explicit MemberStream(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// The answer of a network row's call, owed until the work's exchange ends. Move-only; the call is
// answered at most once, whichever way comes first (this, or the row's failure answer when the
// work throws before it hands this on). Dropped unused, it answers nothing: only a stopping loop
// drops a completion, at the end of the program.
class LaterAnswer {
public:
    explicit LaterAnswer(std::shared_ptr<PendingCall> pending) : m_pending(std::move(pending)) {}

    // Any thread: answers the call with `result`.
    void answer(Result<Json> result) &&;
    // Any thread, never blocks: runs `finish` on the call's worker pool (work on an answer's body
    // belongs there, not on the loop's thread) and answers with its result, or with the row's
    // failure answer when it throws or the pool cancels it.
    void finish_on_pool(UniqueFunction<Result<Json>()> finish) &&;
    // The stream of the answer's text member `key` (the answer is an object), for feeding as the
    // work makes it.
    MemberStream stream_member(std::string key) const;

private:
    std::shared_ptr<PendingCall> m_pending;
};

// The answer for a work that ended without returning; `failure` is the pool's description.
Answer work_failure_answer(const CommandRow::WorkFailureAnswer& on_failure, std::string_view failure);

// The answer of corventis_auth_status when its check does not return. It says nothing about the
// real state of the CLI or the login: every flag false, no identity, the built-in base URLs. The
// row's `on_work_failure.fallback` builds it with the CLI integration's default URLs, which come
// with that integration.
Json auth_status_fallback_record(std::string message, std::string_view default_api_url,
                                 std::string_view default_models_api_url);

// install_bundled_cli when no shipped package is found; no failure prefix.
inline constexpr std::string_view kBundledCliNotFoundText = "Bundled Corventis CLI package was not found.";

}  // namespace trevalune

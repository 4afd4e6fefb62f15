#pragma once
// The asynchronous path of the command table. A worker-pool row is handed, undecoded, to the
// worker pool; decoding, the work and the building of the answer run there, and the answer is
// delivered on the window thread. Also the texts this path produces itself.

#include <memory>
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

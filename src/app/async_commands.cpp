#include "app/async_commands.h"

#include <atomic>
#include <memory>
#include <utility>

#include "app/worker_pool.h"
#include "cli/cli_auth.h"

namespace trevalune {

// One call in flight: everything the pool thread needs, moved out of the window thread's hands.
struct PendingCall {
    CommandRow row;
    AppHandle app;
    Payload payload;
    Responder responder;
    std::atomic<bool> answered{false};
    std::shared_ptr<const MemberStreams> member_streams;  // the responder's, for any thread
};

namespace {

WorkerPool& pool_of(AppHandle& app) { return app.worker_pool ? *app.worker_pool : WorkerPool::process_pool(); }

// Any thread: the answer goes back to the window thread, where every call is answered. Only the
// first answer of a call is sent.
void deliver_on_window_thread(PendingCall& pending, Answer answer) {
    if (pending.answered.exchange(true)) return;
    pending.app.shell.post_to_window_thread(
        [responder = std::move(pending.responder), answer = std::move(answer)]() mutable {
            std::move(responder).answer(std::move(answer));
        });
}

Answer answer_of(Result<Json> result) {
    return result ? Answer::resolve(std::move(result).value()) : Answer::reject(std::move(result).error().text);
}

void submit_for(const std::shared_ptr<PendingCall>& pending, UniqueFunction<void()> work) {
    pool_of(pending->app).submit(std::move(work), [pending](std::string failure) {
        deliver_on_window_thread(*pending, work_failure_answer(pending->row.on_work_failure, failure));
    });
}

}  // namespace

void dispatch_to_worker_pool(const CommandRow& row, AppHandle& app, CommandCall& call) {
    auto pending = std::make_shared<PendingCall>(row, app, std::move(call.payload), std::move(call.responder));
    pending->member_streams = pending->responder.member_streams();
    submit_for(pending, [pending] {
        const CommandArgs args(pending->row.name, pending->payload);
        if (!pending->row.network_run) {
            deliver_on_window_thread(*pending, answer_of(pending->row.run(pending->app, args)));
            return;
        }
        Result<NetworkStart> start = pending->row.network_run(pending->app, args);
        // The decoding moved the arguments out; what is left of the call goes before the exchange.
        pending->payload = Payload();
        if (!start) return deliver_on_window_thread(*pending, Answer::reject(std::move(start).error().text));
        (*start)(LaterAnswer(pending));
    });
}

void LaterAnswer::answer(Result<Json> result) && { deliver_on_window_thread(*m_pending, answer_of(std::move(result))); }

void LaterAnswer::finish_on_pool(UniqueFunction<Result<Json>()> finish) && {
    auto pending = std::move(m_pending);
    submit_for(pending, [pending, finish = std::move(finish)]() mutable {
        deliver_on_window_thread(*pending, answer_of(finish()));
    });
}

MemberStream LaterAnswer::stream_member(std::string key) const {
    if (!m_pending->member_streams) return MemberStream();
    return MemberStream(std::make_shared<MemberStream::State>(
        MemberStream::State{&m_pending->app.shell, m_pending->member_streams, std::move(key), nullptr, 0}));
}

void MemberStream::feed(std::string_view whole, std::optional<std::uint64_t> expected) {
    if (!m_state) return;
    State& state = *m_state;
    if (!state.text) {
        const std::size_t from = state.streams->from_bytes;
        if (whole.size() < from && expected.value_or(0) < from) return;
        state.text = std::make_shared<StreamedText>();
        // By the window thread's queue, as the answer goes later: the caller hears of the stream first.
        state.shell->post_to_window_thread(
            [streams = state.streams, key = state.key, text = state.text]() mutable { streams->open(key, text); });
    }
    if (whole.size() < state.fed) {
        state.text->fail();  // not a text that grows at its end: not the one streamed
        return;
    }
    state.text->append(whole.substr(state.fed));
    state.fed = whole.size();
}

void MemberStream::complete() {
    if (m_state && m_state->text) m_state->text->complete();
}

Answer work_failure_answer(const CommandRow::WorkFailureAnswer& on_failure, std::string_view failure) {
    std::string text = std::string(on_failure.prefix) + std::string(failure);
    if (on_failure.fallback) return Answer::resolve(on_failure.fallback(std::move(text)));
    return Answer::reject(std::move(text));
}

Json auth_status_fallback_record(std::string message, std::string_view default_api_url,
                                 std::string_view default_models_api_url) {
    cli::CorventisAuthStatus unknown;
    unknown.api_url = default_api_url;
    unknown.models_api_url = default_models_api_url;
    unknown.message = std::move(message);
    return cli::to_json(unknown);
}

}  // namespace trevalune

/*
 * Tests commands that run on a worker pool, from the hand-over to the answer back on the window
 * thread. The fixture's dispatch sends a call through invoke_handler with a Responder that fills a
 * Pending, and shell.run_until keeps the window thread running until that answer is there. The
 * rows of kAsyncTable bind small handlers that echo, block, fail or throw. A test that dispatches
 * "slow" must first point g_slow_gate at a live Gate and keep it alive until the answer has
 * arrived. The later tests decode argument records directly and drive WorkerPool without any
 * command.
 */
#include "app/async_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/cli_commands.h"
#include "app/project_commands.h"
#include "app/provider_commands.h"
#include "app/worker_pool.h"
#include "test_support/app_fixture.h"
#include "test_support/files.h"

namespace trevalune {
namespace {
using commands::CliPathArgs;
using commands::CorventisAuthStatusArgs;
using commands::CorventisHttpProxyArgs;
using commands::CorventisLoginArgs;
using commands::OstrelRepoCommandArgs;
using commands::SetByokConfigArgs;
using testing::AppTest;
using testing::call_command;
using testing::read_file;

// A gate that holds the works behind it until the test opens it.
class Gate {
public:
    // The gate never closes again, so a work that reaches pass() after this call goes straight
    // through.
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Called by the work that is to be held. It reports its arrival before blocking, so the test
    // can wait for the moment when the work really occupies a thread. One condition variable
    // carries both signals, which is why each side notifies all and waits on its own flag.
    void pass() {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        // The wait gives up the mutex while blocked, so open() can take it. Checking m_open also
        // covers a gate opened before the work arrived, and spurious wake-ups.
        m_changed.wait(lock, [&] { return m_open; });
    }
    bool wait_until_entered() {
        std::unique_lock lock(m_mutex);
        // Returns false after 20 seconds, so a work that never starts fails the test instead of
        // hanging it.
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_entered; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_entered = false;
};

// `text` is `before`, "task ", a positive work id, then `after`.
::testing::AssertionResult names_a_task(const std::string& text, std::string_view before, std::string_view after) {
    // The id varies between runs, so the text is peeled from the front instead of compared whole.
    // With before "Fast task failed: " and after " was cancelled", the text "Fast task failed:
    // task 12 was cancelled" shrinks to "task 12 was cancelled", then to "12 was cancelled"; two
    // digits are counted and the remainder equals after.
    std::string_view rest = text;
    if (!rest.starts_with(before)) return ::testing::AssertionFailure() << text;
    rest.remove_prefix(before.size());
    if (!rest.starts_with("task ")) return ::testing::AssertionFailure() << text;
    rest.remove_prefix(5);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    // The digit count is tested first, so rest[0] is read only when it exists. A leading zero
    // rules out both "0" and "07", and comparing the whole remainder rejects extra text at the
    // end.
    if (digits == 0 || rest[0] == '0' || rest.substr(digits) != after) return ::testing::AssertionFailure() << text;
    return ::testing::AssertionSuccess();
}

// The handlers are plain functions bound into a constexpr table and cannot capture anything from a
// test, so these globals carry the shared state. The pointer is set before the dispatch and
// cleared once the slow answer is in.
Gate* g_slow_gate = nullptr;
// Guards g_handler_thread, which a pool thread writes and the test thread reads.
std::mutex g_seen_mutex;
std::thread::id g_handler_thread;

void note_handler_thread() {
    std::lock_guard lock(g_seen_mutex);
    g_handler_thread = std::this_thread::get_id();
}

Result<Json> echo_auth_status(AppHandle&, CorventisAuthStatusArgs args) {
    note_handler_thread();
    // Answering with the decoded field, not the raw payload, shows that the arguments went through
    // CorventisAuthStatusArgs.
    return Json{{"verify", args.verify}};
}

Result<Json> slow(AppHandle&, NoArgs) {
    // Occupies a pool thread until the test opens the gate.
    g_slow_gate->pass();
    return Json("slow");
}

Result<Json> fast(AppHandle&, NoArgs) { return Json("fast"); }

// An error that is returned, not thrown, must reach the caller without the row's prefix, hence the
// prefix "Never shown: " in the table.
Result<Json> fails_with_text(AppHandle&, NoArgs) { return Error::of("CLI said no"); }

// The quotes and the line break are there to make the escaping in the rejection text visible.
Result<Json> throws_message(AppHandle&, NoArgs) { throw std::runtime_error("bad \"state\"\n"); }

// An int carries no message, so the pool's description has to end at "panicked".
Result<Json> throws_bare(AppHandle&, NoArgs) { throw 42; }

// The URLs chosen here must appear in the resolved record, which shows that the row's own fallback
// built it.
Json fallback_status(std::string message) {
    return auth_status_fallback_record(std::move(message), "https://account.test", "https://models.test");
}

// The last argument of a row decides what a throwing work turns into: a prefix alone gives a
// rejection that starts with it, while a prefix with a fallback function gives a resolved record.
// throws_message is listed twice so that the same exception goes through both.
constexpr CommandRow kAsyncTable[] = {
    command<CorventisAuthStatusArgs, echo_auth_status>("echo_auth_status", RunsOn::worker_pool, {"Echo task failed: "}),
    command<NoArgs, slow>("slow", RunsOn::worker_pool, {"Slow task failed: "}),
    command<NoArgs, fast>("fast", RunsOn::worker_pool, {"Fast task failed: "}),
    command<NoArgs, fails_with_text>("fails_with_text", RunsOn::worker_pool, {"Never shown: "}),
    command<NoArgs, throws_message>("throws_message", RunsOn::worker_pool, {"Update task failed to complete: "}),
    command<NoArgs, throws_bare>("throws_bare", RunsOn::worker_pool, {"Logout task failed to complete: "}),
    command<NoArgs, throws_message>("auth_check_throws", RunsOn::worker_pool,
                                    {"Auth check task failed to complete: ", fallback_status}),
};

class AsyncCommandsTest : public AppTest {
protected:
    // The pool member is already constructed when this body runs. It is destroyed before the
    // AppTest base, so the works it still holds end while the base is intact.
    AsyncCommandsTest() : AppTest(kAsyncTable) { app.worker_pool = &pool; }

    WorkerPool pool;

    // Dispatches without waiting; the answer lands in `slot` when the window thread runs it.
    struct Pending {
        // Empty until the responder has run, which is how a test tells a waiting call from an
        // answered one.
        std::optional<Answer> answer;
        std::thread::id answered_on;
    };
    // The responder keeps a reference to slot, so the Pending must outlive the answer; the tests
    // wait for each answer before leaving its scope.
    void dispatch(const std::string& name, Payload payload, Pending& slot) {
        CommandCall call{name, std::move(payload), Responder([&slot](Answer answer) {
                             // Recorded before the answer is set, so a test that sees an answer
                             // can rely on the thread id as well.
                             slot.answered_on = std::this_thread::get_id();
                             slot.answer = std::move(answer);
                         })};
        invoke_handler(kAsyncTable, app, call);
    }
    std::string diagnostic_log() const { return read_file(scratch / "rt/logs/trevalune.log"); }
};

TEST_F(AsyncCommandsTest, DecodesOffTheWindowThreadAndAnswersOnIt) {
    Pending pending;
    dispatch("echo_auth_status", Json::parse(R"({"verify":false})"), pending);
    // The hand-over decodes nothing: the answer exists only once the window thread runs again.
    EXPECT_FALSE(pending.answer);
    ASSERT_TRUE(shell.run_until([&] { return pending.answer.has_value(); }));
    ASSERT_TRUE(pending.answer->resolved) << pending.answer->error;
    EXPECT_EQ(pending.answer->value, Json::parse(R"({"verify":false})"));
    EXPECT_EQ(pending.answered_on, std::this_thread::get_id());
    // The handler wrote the id on another thread, so it is read under the same mutex. Together
    // with the check above, this shows that the work ran elsewhere and the answer came back here.
    std::lock_guard lock(g_seen_mutex);
    EXPECT_NE(g_handler_thread, std::this_thread::get_id());
}

TEST_F(AsyncCommandsTest, DecodingErrorsAndWorkErrorsRejectUnchanged) {
    // The string is refused while the arguments are decoded. The row's prefix "Echo task failed: "
    // is absent from the error, because it belongs to works that throw.
    const Answer wrong_type = call("echo_auth_status", Json::parse(R"({"verify":"yes"})"));
    EXPECT_FALSE(wrong_type.resolved);
    EXPECT_EQ(wrong_type.error,
              "invalid args `verify` for command `echo_auth_status`: invalid type: string \"yes\", expected a boolean");
    // A bytes payload has no keys to look up, so the error names the key that decoding asked for.
    EXPECT_EQ(call("echo_auth_status", Bytes{1}).error,
              "invalid args `verify` for command `echo_auth_status`: command echo_auth_status expected a value for key "
              "verify but the IPC call used a bytes payload");
    const Answer refused = call("fails_with_text");
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.error, "CLI said no");
}

TEST_F(AsyncCommandsTest, WorkThatThrowsRejectsWithPrefixAndThePoolsDescription) {
    const Answer with_message = call("throws_message");
    EXPECT_FALSE(with_message.resolved);
    // In the raw literal the backslashes are real characters: the rejection must contain \" and \n
    // in escaped form, not a bare quote and a line break.
    EXPECT_TRUE(names_a_task(with_message.error,
                             "Update task failed to complete: ", R"( panicked with message "bad \"state\"\n")"));

    const Answer bare = call("throws_bare");
    EXPECT_FALSE(bare.resolved);
    EXPECT_TRUE(names_a_task(bare.error, "Logout task failed to complete: ", " panicked"));

    // Logged like every panic, and the pool keeps serving.
    EXPECT_NE(diagnostic_log().find("] PANIC: panicked at "), std::string::npos);
    // The log holds the message as it was thrown, with plain quotes; the escaped form in the
    // rejection would not match this search.
    EXPECT_NE(diagnostic_log().find("bad \"state\""), std::string::npos);
    EXPECT_EQ(call("fast").value, "fast");
}

TEST_F(AsyncCommandsTest, AuthCheckThatThrowsResolvesWithTheFallbackRecord) {
    const Answer answer = call("auth_check_throws");
    ASSERT_TRUE(answer.resolved) << answer.error;
    const std::string message = answer.value.at("message").get<std::string>();
    EXPECT_TRUE(
        names_a_task(message, "Auth check task failed to complete: ", R"( panicked with message "bad \"state\"\n")"));
    Json expected = Json::parse(R"({"cliInstalled":false,"hasToken":false,"authenticated":false,"email":null,
        "userId":null,"plan":null,"apiUrl":"https://account.test","modelsApiUrl":"https://models.test"})");
    // The message contains a task id that varies between runs, so it is checked on its own above
    // and then copied into the expected record. Comparing the printed text afterwards covers the
    // remaining values and the order of the keys, with message last.
    expected["message"] = message;
    EXPECT_EQ(to_compact_json(answer.value), to_compact_json(expected));
}

TEST_F(AsyncCommandsTest, SlowCallNeverDelaysAFastOne) {
    Gate gate;
    g_slow_gate = &gate;
    Pending slow_call, fast_call;
    dispatch("slow", Json::object(), slow_call);
    dispatch("fast", Json::object(), fast_call);
    // The slow work cannot finish before the gate opens, so this answer can arrive only if the
    // pool does not make the fast work wait for it.
    ASSERT_TRUE(shell.run_until([&] { return fast_call.answer.has_value(); }));
    EXPECT_EQ(fast_call.answer->value, "fast");
    // Holds whether or not the slow work has started yet, since its answer needs the open gate in
    // either case.
    EXPECT_FALSE(slow_call.answer) << "the slow work is still held at its gate";
    gate.open();
    ASSERT_TRUE(shell.run_until([&] { return slow_call.answer.has_value(); }));
    EXPECT_EQ(slow_call.answer->value, "slow");
    // Cleared before the Gate leaves scope, so the global does not keep pointing at a destroyed
    // object.
    g_slow_gate = nullptr;
}

TEST_F(AsyncCommandsTest, QueuedWorkIsCancelledWhenItsPoolStops) {
    Gate gate;
    g_slow_gate = &gate;
    // With a single thread the second work has to queue. Owning the pool through a pointer lets
    // the test destroy it at a chosen moment.
    auto single = std::make_unique<WorkerPool>(WorkerPool::Limits{1, std::chrono::seconds(10)});
    // Takes the place of the fixture's pool. Nothing may be dispatched after the reset below,
    // because app keeps this raw pointer.
    app.worker_pool = single.get();
    Pending running, queued;
    dispatch("slow", Json::object(), running);
    // Once the slow work is known to hold the only thread, the fast one is certain to be still
    // queued when the pool stops.
    ASSERT_TRUE(gate.wait_until_entered());
    dispatch("fast", Json::object(), queued);  // waits for the one thread
    // The pool is destroyed on another thread so that this one stays free to deliver answers and
    // open the gate. If the destructor waits for the running work, calling it here would block
    // before the gate could open.
    std::thread stopper([&] { single.reset(); });
    // The gate is still shut at this point, so the queued call must be answered without waiting
    // for the running work to end.
    ASSERT_TRUE(shell.run_until([&] { return queued.answer.has_value(); }));
    EXPECT_FALSE(queued.answer->resolved);
    EXPECT_TRUE(names_a_task(queued.answer->error, "Fast task failed: ", " was cancelled"));
    gate.open();  // the running work still ends normally
    ASSERT_TRUE(shell.run_until([&] { return running.answer.has_value(); }));
    EXPECT_EQ(running.answer->value, "slow");
    // Joined before the gate goes away; destroying a std::thread that is still joinable would end
    // the process.
    stopper.join();
    g_slow_gate = nullptr;
}

TEST_F(AsyncCommandsTest, AuthStatusRowFallsBackToTheBuiltInUrls) {
    // Looks at the application's own command table, not at kAsyncTable, to check the fallback that
    // the real row carries.
    const auto rows = command_table();
    const auto row = std::find_if(rows.begin(), rows.end(), [](const CommandRow& candidate) {
        return candidate.name == "corventis_auth_status";
    });
    ASSERT_NE(row, rows.end());
    // Builds the failure answer straight from the row, so the command itself does not run. The
    // given description must reappear in the message behind the row's prefix.
    const Answer answer = work_failure_answer(row->on_work_failure, "task 7 panicked");
    ASSERT_TRUE(answer.resolved);
    EXPECT_EQ(to_compact_json(answer.value),
              R"({"cliInstalled":false,"hasToken":false,"authenticated":false,"email":null,"userId":null,)"
              R"("plan":null,"apiUrl":"https://account.corventis.io","modelsApiUrl":"https://models.corventis.io",)"
              R"("message":"Auth check task failed to complete: task 7 panicked"})");
}

// The argument records of the asynchronous commands, decoded straight from a payload.
template <typename Args>
Result<Args> decode(const char* command, const char* payload) {
    // No table, pool or responder takes part, so a test sees the decoder's own Result. The command
    // name passed in turns up in the error texts.
    Payload parsed = Json::parse(payload);
    return decode_args<Args>(CommandArgs(command, parsed));
}

TEST(AsyncArgumentRecords, DefaultsAndAbsentValues) {
    // verify is true unless told otherwise: a missing key and null both count as true, and an
    // explicit false turns it off.
    for (const char* payload : {"{}", R"({"verify":null})", R"({"verify":true})"})
        EXPECT_TRUE(decode<CorventisAuthStatusArgs>("corventis_auth_status", payload)->verify) << payload;
    EXPECT_FALSE(decode<CorventisAuthStatusArgs>("corventis_auth_status", R"({"verify":false})")->verify);

    // clearApiKey has the opposite default: both a missing key and null give false, so a stored
    // key is not cleared by omission.
    for (const char* payload :
         {R"({"baseUrl":"b","model":"m"})", R"({"baseUrl":"b","model":"m","clearApiKey":null})"}) {
        const auto byok = decode<SetByokConfigArgs>("set_byok_config", payload);
        ASSERT_TRUE(byok) << byok.error_text();
        EXPECT_FALSE(byok->clear_api_key);
        EXPECT_FALSE(byok->api_key);
    }
    // Decoding accepts empty strings, for baseUrl as well as for apiKey.
    const auto clearing =
        decode<SetByokConfigArgs>("set_byok_config", R"({"apiKey":"","baseUrl":"","model":"m","clearApiKey":true})");
    EXPECT_TRUE(clearing->clear_api_key);
    EXPECT_EQ(clearing->api_key, std::optional<std::string>(""));  // an empty key is not an absent one

    for (const char* payload : {R"({"method":"GET","url":"u","token":null})", R"({"method":"GET","url":"u"})"})
        EXPECT_FALSE(decode<CorventisHttpProxyArgs>("corventis_http_proxy", payload)->token) << payload;

    const auto repo =
        decode<OstrelRepoCommandArgs>("run_ostrel_repo_command", R"({"action":" push ","rootPath":"/p"})");
    ASSERT_TRUE(repo);
    EXPECT_EQ(repo->action, " push ");  // untrimmed: validation belongs to the work
    EXPECT_FALSE(repo->cli_path || repo->repository_name || repo->visibility);
}

TEST(AsyncArgumentRecords, FirstFailingKeyEndsDecoding) {
    struct Case {
        const char* payload;
        const char* error;
    };
    // Each payload stops at one key, which fixes the order of the checks. The first also lacks
    // email, yet its error names cliPath; the second has a valid password but stops at the missing
    // email.
    const Case login_cases[] = {
        {R"({"cliPath":5})",
         "invalid args `cliPath` for command `corventis_login`: invalid type: integer `5`, expected a string"},
        {R"({"password":"p"})",
         "invalid args `email` for command `corventis_login`: command corventis_login missing required key email"},
        {R"({"email":"e","password":null})",
         "invalid args `password` for command `corventis_login`: invalid type: null, expected a string"},
        // The password is named by its type, never shown.
        {R"({"email":"e","password":987654})",
         "invalid args `password` for command `corventis_login`: invalid type: integer, expected a string"},
    };
    for (const Case& c : login_cases)
        EXPECT_EQ(decode<CorventisLoginArgs>("corventis_login", c.payload).error_text(), c.error) << c.payload;
    EXPECT_EQ(decode<OstrelRepoCommandArgs>("run_ostrel_repo_command", R"({"rootPath":"/p"})").error_text(),
              "invalid args `action` for command `run_ostrel_repo_command`: command run_ostrel_repo_command missing "
              "required key action");
    // For an ordinary key the message quotes the offending value, here the integer 1. The apiKey
    // cases that follow must leave the value out.
    EXPECT_EQ(
        decode<SetByokConfigArgs>("set_byok_config", R"({"baseUrl":"b","model":"m","clearApiKey":1})").error_text(),
        "invalid args `clearApiKey` for command `set_byok_config`: invalid type: integer `1`, expected a boolean");
    // A key of the wrong type is named by its type, never shown.
    EXPECT_EQ(
        decode<SetByokConfigArgs>("set_byok_config", R"({"apiKey":424242,"baseUrl":"b","model":"m"})").error_text(),
        "invalid args `apiKey` for command `set_byok_config`: invalid type: integer, expected a string");
    // A list is named as "sequence", so the string inside it must not show up in the message
    // either.
    EXPECT_EQ(
        decode<SetByokConfigArgs>("set_byok_config", R"({"apiKey":["sk-1"],"baseUrl":"b","model":"m"})").error_text(),
        "invalid args `apiKey` for command `set_byok_config`: invalid type: sequence, expected a string");
    EXPECT_EQ(decode<CliPathArgs>("run_corventis_update", R"({"cliPath":[]})").error_text(),
              "invalid args `cliPath` for command `run_corventis_update`: invalid type: sequence, expected a string");
}

TEST(WorkerPoolTest, IdleThreadsEndAndThePoolStillServes) {
    // The short idle timeout of 20 ms lets the threads end quickly enough to watch it happen.
    WorkerPool pool(WorkerPool::Limits{4, std::chrono::milliseconds(20)});
    // The first round brings the pool down to no threads; the second shows that it starts one
    // again for new work.
    for (int round = 0; round < 2; ++round) {
        std::mutex mutex;
        std::condition_variable done;
        bool ran = false;
        pool.submit(
            [&] {
                std::lock_guard lock(mutex);
                ran = true;
                // Notified while the mutex is held, so the test thread cannot leave its wait and
                // go on towards destroying these locals before this call has finished.
                done.notify_all();
            },
            nullptr);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [&] { return ran; })) << "round " << round;
        lock.unlock();
        // The thread count is polled, and the deadline turns threads that never end into a failure
        // instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pool.thread_count() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(pool.thread_count(), 0u) << "idle threads end after their timeout";
    }
}

TEST(WorkerPoolTest, SubmissionsGetDistinctPositiveIds) {
    WorkerPool pool;
    const auto first = pool.submit([] {}, nullptr);
    const auto second = pool.submit([] {}, nullptr);
    // names_a_task counts on ids that do not start at 0. The two ids are compared only for being
    // different; no order between them is assumed.
    EXPECT_GT(first, 0u);
    EXPECT_NE(first, second);
}

TEST(WorkerPoolTest, QuotedStringLiteral) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\" \\ it", R"("say \"hi\" \\ it")"},
        {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
        {std::string("nul\0end", 7), R"("nul\0end")"},
        {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
        {"\u0085 C1, kept: \u00e9 \u2014 '", R"("\u{85} C1, kept: é — '")"},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(quoted_string_literal(text), quoted);
}

}  // namespace
}  // namespace trevalune

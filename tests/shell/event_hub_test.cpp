#include "shell/event_hub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "plugin_fixture.h"

namespace trevalune::shell {
namespace {

using testing::RecordingSink;

class EventHubTest : public ::testing::Test {
protected:
    RecordingSink sink;
    EventHub hub{sink};

    std::vector<std::string> delivered_names() const {
        std::vector<std::string> names;
        for (const Json& message : sink.delivered) names.push_back(message["event"]);
        return names;
    }
};

TEST_F(EventHubTest, DeliversListenedEventsInEmissionOrderAndDropsTheRest) {
    hub.listen("pty-output", 1);
    hub.listen("pty-exit", 2);
    hub.emit("pty-output", Json{{"id", "a"}, {"data", "1"}});
    hub.emit("pty-error", "PTY read error (a): boom");
    hub.emit("pty-exit", Json{{"id", "a"}, {"code", nullptr}});
    hub.emit("pty-output", Json{{"id", "a"}, {"data", "2"}});
    EXPECT_EQ(delivered_names(), (std::vector<std::string>{"pty-output", "pty-exit", "pty-output"}));
    EXPECT_EQ(sink.delivered[0]["payload"]["data"], "1");
    EXPECT_EQ(sink.delivered[2]["payload"]["data"], "2");
}

TEST_F(EventHubTest, DeliveryLastsWhileAnyHandlerOfTheEventRemains) {
    hub.listen("pty-output", 1);
    hub.listen("pty-output", 2);
    hub.emit("pty-output", 1);
    EXPECT_EQ(sink.delivered.size(), 1u) << "one delivery per emission; the page fans it out";
    hub.unlisten(1);
    hub.unlisten(1);
    hub.emit("pty-output", 2);
    hub.unlisten(2);
    hub.emit("pty-output", 3);
    EXPECT_EQ(sink.delivered.size(), 2u);
    EXPECT_EQ(hub.listener_count("pty-output"), 0u);
}

TEST_F(EventHubTest, AHandlerIdListensToOneEventAndANewDocumentToNone) {
    hub.listen("a", 7);
    hub.listen("b", 7);
    EXPECT_EQ(hub.listener_count("a"), 0u);
    EXPECT_EQ(hub.listener_count("b"), 1u);
    hub.forget_all();
    hub.emit("b", nullptr);
    EXPECT_TRUE(sink.delivered.empty());
}

// The window thread's queue, turned by hand: each turn runs the tasks queued before it, then what
// they left for the turn's end; what they post waits for the next turn (and so does the end).
struct HandTurnedQueue {
    std::deque<UniqueFunction<void()>> tasks;
    std::deque<UniqueFunction<void()>> turn_end;
    bool turning = false;
    void post(UniqueFunction<void()> task) { tasks.push_back(std::move(task)); }
    void at_batch_end(UniqueFunction<void()> task) {
        if (turning)
            turn_end.push_back(std::move(task));
        else
            post(std::move(task));
    }
    void turn() {
        auto batch = std::exchange(tasks, {});
        turning = true;
        for (auto& task : batch) task();
        turning = false;
        auto end = std::exchange(turn_end, {});
        if (!tasks.empty()) {
            for (auto& task : end) tasks.push_back(std::move(task));
            return;
        }
        for (auto& task : end) task();
    }
};

// What reached the page, in order: "events [...]" per batch (its list of events), or "answer <n>".
class EventOutboxTest : public ::testing::Test {
protected:
    HandTurnedQueue queue;
    std::vector<std::string> page;
    std::vector<std::size_t> batch_bytes;
    std::size_t batch_limit = kEventBatchBytes;
    bool page_asks_again = true;  // as our script does once it handed the batches to the page
    std::unique_ptr<EventOutbox> outbox;

    EventOutbox& make_outbox() {
        outbox = std::make_unique<EventOutbox>(
            [this](const std::string& batches) {
                hear(batches);
                if (page_asks_again) queue.post([this] { outbox->page_asks(); });
            },
            [this](UniqueFunction<void()> task) { queue.at_batch_end(std::move(task)); }, batch_limit);
        outbox->page_asks();
        return *outbox;
    }
    // The batches of one reply, as our script cuts them.
    void hear(std::string_view batches) {
        std::size_t end = 0;
        for (const testing::EventBatch& batch : testing::read_event_batches(batches, &end)) {
            page.push_back("events " + batch.list);
            batch_bytes.push_back(batch.bytes);
        }
        EXPECT_EQ(end, batches.size()) << "a reply to the request for events holds batches only";
    }
    // A task that emits event `n`, as the terminal reader posts them.
    void post_event(int n) {
        queue.post([this, n] { outbox->add(render_page_event("tick", n)); });
    }
    // A task that answers call `n`, as the bridge does: with the batches still waiting before it.
    void post_answer(int n) {
        queue.post([this, n] {
            hear(outbox->take_waiting());
            page.push_back("answer " + std::to_string(n));
        });
    }
    static std::string events(std::initializer_list<int> numbers) {
        std::string batch = "events [";
        for (int n : numbers) batch += (batch.back() == '[' ? "" : ",") + render_page_event("tick", n).message;
        return batch + "]";
    }
};

TEST_F(EventOutboxTest, EventsQueuedTogetherReachThePageInOneBatchOnceTheyAllRan) {
    make_outbox();
    for (int n = 1; n <= 50; ++n) post_event(n);
    queue.post([this] { EXPECT_TRUE(page.empty()) << "sent while more events were still to come"; });
    queue.turn();
    ASSERT_EQ(page.size(), 1u) << "sent at the end of the same turn";
    const Json batch = Json::parse(page[0].substr(std::string("events ").size()));
    ASSERT_EQ(batch.size(), 50u);
    for (int n = 1; n <= 50; ++n) EXPECT_EQ(batch[n - 1], Json({{"event", "tick"}, {"payload", n}}));

    // A task posted while they ran was queued before the turn's end: its events join the batch.
    post_event(51);
    queue.post([this] { post_event(52); });
    queue.turn();  // the page asks again too
    EXPECT_EQ(page.size(), 1u);
    queue.turn();
    EXPECT_EQ(page, (std::vector<std::string>{page[0], events({51, 52})}));
    queue.turn();
    EXPECT_EQ(page.size(), 2u) << "nothing left to send";
}

TEST_F(EventOutboxTest, AnAnswerFollowsTheEventsEmittedBeforeItAndPrecedesTheLaterOnes) {
    make_outbox();
    post_answer(1);
    post_event(1);
    post_event(2);
    post_answer(2);
    post_event(3);
    queue.turn();
    queue.turn();
    EXPECT_EQ(page, (std::vector<std::string>{"answer 1", events({1, 2}), "answer 2", events({3})}));
}

TEST_F(EventOutboxTest, WhileThePageHasNotAskedAgainAnAnswerTakesTheEventsBeforeItAlong) {
    page_asks_again = false;
    make_outbox();
    post_event(1);
    queue.turn();
    post_event(2);
    post_answer(1);
    post_event(3);
    queue.turn();
    EXPECT_EQ(page, (std::vector<std::string>{events({1}), events({2}), "answer 1"}));
    outbox->page_asks();
    EXPECT_EQ(page.back(), events({3}));
    post_answer(2);
    queue.turn();
    EXPECT_EQ(page.back(), "answer 2") << "nothing waits: the answer alone";
}

TEST_F(EventOutboxTest, ABacklogIsCutAtTheLimitInEmissionOrderAndTakenWholeByOneRequest) {
    const std::size_t message_size = render_page_event("tick", 10).message.size();
    batch_limit = std::string("0\n[]\n").size() + 3 * message_size + 2;  // three messages of two digits a batch
    page_asks_again = false;
    make_outbox();
    for (int n = 10; n < 20; ++n) post_event(n);
    queue.turn();
    // The first full batch went into the waiting request while the tasks ran; the rest waited.
    EXPECT_EQ(page, (std::vector<std::string>{events({10, 11, 12})}));
    outbox->page_asks();
    EXPECT_EQ(page, (std::vector<std::string>{events({10, 11, 12}), events({13, 14, 15}), events({16, 17, 18}),
                                              events({19})}));
    for (std::size_t bytes : batch_bytes) EXPECT_LE(bytes, batch_limit);
}

TEST_F(EventOutboxTest, ARequestThatFindsEventsWaitingTakesThemAtOnceAndOneThatFindsNoneWaitsForThem) {
    page_asks_again = false;
    make_outbox();
    outbox->add(render_page_event("tick", 1));  // e.g. from a signal handler of the window
    EXPECT_TRUE(page.empty());
    queue.turn();
    EXPECT_EQ(page, (std::vector<std::string>{events({1})}));
    outbox->add(render_page_event("tick", 2));
    outbox->page_asks();
    EXPECT_EQ(page.back(), events({2}));
    outbox->page_asks();
    queue.turn();
    EXPECT_EQ(page.size(), 2u);
    EXPECT_TRUE(outbox->page_waiting());
    post_event(3);
    queue.turn();
    EXPECT_EQ(page.back(), events({3}));
}

TEST_F(EventOutboxTest, ANewDocumentHearsOnlyWhatCameAfterItsOwnRequest) {
    page_asks_again = false;
    make_outbox();
    post_event(1);
    queue.turn();
    post_event(2);
    queue.turn();
    outbox->page_gone();  // the earlier document's events are dropped
    EXPECT_FALSE(outbox->page_waiting());
    post_event(3);
    queue.turn();
    EXPECT_EQ(page, (std::vector<std::string>{events({1})})) << "nothing goes before the new document asks";
    outbox->page_asks();
    EXPECT_EQ(page, (std::vector<std::string>{events({1}), events({3})}));
}

TEST_F(EventOutboxTest, EventsAfterAReleasedRequestWaitForThePagesNextOne) {
    page_asks_again = false;
    make_outbox();
    outbox->request_released();  // renewed: answered empty, the page asks again soon
    EXPECT_FALSE(outbox->page_waiting());
    post_event(1);
    post_event(2);
    queue.turn();
    EXPECT_TRUE(page.empty()) << "sent into a request already answered";
    outbox->page_asks();
    EXPECT_EQ(page, (std::vector<std::string>{events({1, 2})}));
}

TEST(EventNames, LettersDigitsAndFourMarks) {
    for (const char* good : {"pty-output", "a/b:c_d", "X9"}) EXPECT_TRUE(is_valid_event_name(good)) << good;
    for (const char* bad : {"", "pty output", "a.b", "ä", "x\"y"}) EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

}  // namespace
}  // namespace trevalune::shell

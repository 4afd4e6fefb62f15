#include <gtest/gtest.h>

#include "shell/event_hub.h"

namespace trevalune::shell {
namespace {

struct RecordingSink final : PageSink {
    std::vector<Json> delivered;
    void deliver_event(std::string message) override { delivered.push_back(Json::parse(message)); }
};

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

TEST(EventNames, LettersDigitsAndFourMarks) {
    for (const char* good : {"pty-output", "a/b:c_d", "X9"}) EXPECT_TRUE(is_valid_event_name(good)) << good;
    for (const char* bad : {"", "pty output", "a.b", "ä", "x\"y"}) EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

}  // namespace
}  // namespace trevalune::shell

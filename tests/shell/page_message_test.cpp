#include <gtest/gtest.h>

#include "shell/page_message.h"

namespace trevalune::shell {
namespace {

TEST(PageCalls, ParseIntoIdNameAndArguments) {
    auto call = parse_page_call(R"({"id":7,"cmd":"pty_write","args":{"payload":{"id":"a","data":"ls\r"}}})");
    ASSERT_TRUE(call) << call.error_text();
    EXPECT_EQ(call->id, 7);
    EXPECT_EQ(call->cmd, "pty_write");
    EXPECT_EQ(call->args, Json::parse(R"({"payload":{"id":"a","data":"ls\r"}})"));

    for (const char* without_args : {R"({"id":1,"cmd":"app_version"})", R"({"id":1,"cmd":"app_version","args":null})"}) {
        auto bare = parse_page_call(without_args);
        ASSERT_TRUE(bare) << without_args;
        EXPECT_EQ(bare->args, Json::object());
    }
}

TEST(PageCalls, MalformedMessagesAreRefusedWithAReason) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"not json", "invalid IPC message: not JSON"},
        {"[1,2]", "invalid IPC message: expected an object"},
        {R"({"id":1})", "invalid IPC message: `cmd` must be a command name"},
        {R"({"id":1,"cmd":""})", "invalid IPC message: `cmd` must be a command name"},
        {R"({"id":1,"cmd":5})", "invalid IPC message: `cmd` must be a command name"},
        {R"({"id":1,"cmd":"x","args":[1]})", "invalid IPC message: `args` must be an object"},
    };
    for (const Case& c : cases) {
        auto call = parse_page_call(c.text);
        ASSERT_FALSE(call) << c.text;
        EXPECT_EQ(call.error_text(), c.error) << c.text;
    }
    EXPECT_EQ(page_call_id(R"({"id":9,"cmd":5})"), 9);
    EXPECT_EQ(page_call_id("garbage"), nullptr);
}

TEST(PageReplies, CarryTheIdAndEitherTheValueOrTheErrorText) {
    EXPECT_EQ(reply_message(3, Answer::resolve(Json{{"a", 1}})), R"({"id":3,"ok":true,"value":{"a":1}})");
    EXPECT_EQ(reply_message(3, Answer::resolve(nullptr)), R"({"id":3,"ok":true,"value":null})");
    EXPECT_EQ(reply_message(nullptr, Answer::reject("Command x not found")),
              R"({"id":null,"ok":false,"error":"Command x not found"})");
    // Text that is not UTF-8 is sent with U+FFFD instead of losing the answer.
    EXPECT_EQ(reply_message(1, Answer::resolve(std::string("a\xff"))), "{\"id\":1,\"ok\":true,\"value\":\"a\xef\xbf\xbd\"}");
    EXPECT_EQ(event_message("pty-exit", Json{{"id", "s"}, {"code", nullptr}}),
              R"({"event":"pty-exit","payload":{"id":"s","code":null}})");
}

}  // namespace
}  // namespace trevalune::shell

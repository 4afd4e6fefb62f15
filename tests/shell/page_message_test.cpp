/*
 * Checks the text protocol between page and shell in both directions. Inbound, read_page_message
 * turns a call's JSON, and a text that may travel beside it, into an id and either decoded
 * arguments or an error text. Outbound, an answer becomes a reply; a large string is first lifted
 * out by take_scheme_text, after which append_slot_reply writes the remaining value and says where
 * the string belongs. Events are rendered one by one and packed by EventBatcher, which needs a
 * final take() after the last add() to give up what it still holds.
 */
#include "shell/page_message.h"

#include <gtest/gtest.h>

#include "app/shell_services.h"
#include "support/unicode.h"
#include "test_support/page_events.h"

namespace trevalune::shell {
namespace {

// The brackets balance, nested(2) being "[[]]", so a refusal of such a text comes from its depth
// and not from its syntax.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(PageCalls, CarryEveryPayloadFormToTheDispatcher) {
    struct Case {
        std::string text;
        Payload args;
    };
    const Case cases[] = {
        {R"({"id":7,"cmd":"pty_write","args":{"payload":{"id":"a","data":"ls\r"}}})",
         Json::parse(R"({"payload":{"id":"a","data":"ls\r"}})")},
        {R"({"id":7,"cmd":"app_version"})", Json::object()},
        {R"({"id":7,"cmd":"platform","args":[1,2]})", Json::array({1, 2})},
        {R"({"id":7,"cmd":"platform","args":null})", Json(nullptr)},
        {R"({"id":7,"cmd":"platform","args":"text"})", Json("text")},
        {R"({"id":7,"cmd":"path_exists","bytes":"AAH/"})", Bytes{0x00, 0x01, 0xff}},
        {R"({"id":7,"cmd":"path_exists","bytes":""})", Bytes{}},
        {R"({"id":7,"cmd":"pty_write","args":{"data":"\ud83d"}})", Json{{"data", "\xEF\xBF\xBD"}}},
    };
    for (const Case& c : cases) {
        const PageMessage message = read_page_message(c.text);
        ASSERT_TRUE(message.call) << c.text << ": " << message.call.error_text();
        EXPECT_EQ(message.id, Json(7)) << c.text;
        EXPECT_EQ(message.call->args, c.args) << c.text;
    }
    EXPECT_EQ(read_page_message(R"({"id":1,"cmd":""})").call->cmd, "");  // answered "Command  not found"
}

TEST(PageCalls, TakeTheTextBesideTheJsonIntoTheMemberItNames) {
    // The explicit length keeps the embedded NUL, where a plain C string would end after `a`.
    // Length 7 also takes in the literal's own terminator, so the text holds two NULs. Quote,
    // backslash and line feed would need escapes inside JSON; beside it they must arrive
    // untouched.
    const std::string beside = std::string("a\0\"b\\\n", 7) + "\xF0\x9F\x98\x80";
    struct Case {
        const char* json;
        std::optional<Json> args;  // none: refused, "invalid IPC message: `text` must name a member of `args`"
    };
    // `text` is a path of object keys into `args`, so ["payload","content"] reaches
    // args.payload.content. The place it names must already exist and hold null: a missing member,
    // a member with a value, an array element, an empty path and a path that is no list of strings
    // are all refused. A call with `bytes` has no `args` to put the text into.
    const Case cases[] = {
        {R"({"id":7,"cmd":"w","args":{"content":null,"n":1},"text":["content"]})", Json{{"content", beside}, {"n", 1}}},
        {R"({"id":7,"cmd":"w","args":{"payload":{"root":"/w","content":null}},"text":["payload","content"]})",
         Json{{"payload", Json{{"root", "/w"}, {"content", beside}}}}},
        {R"({"id":7,"cmd":"w","args":{"content":null}})", std::nullopt},
        {R"({"id":7,"cmd":"w","args":{"content":null},"text":[]})", std::nullopt},
        {R"({"id":7,"cmd":"w","args":{"content":null},"text":"content"})", std::nullopt},
        {R"({"id":7,"cmd":"w","args":{"content":null},"text":["other"]})", std::nullopt},
        {R"({"id":7,"cmd":"w","args":{"content":"taken"},"text":["content"]})", std::nullopt},
        {R"({"id":7,"cmd":"w","args":{"list":[null]},"text":["list","0"]})", std::nullopt},
        {R"({"id":7,"cmd":"w","args":{"content":null},"text":[5]})", std::nullopt},
        {R"({"id":7,"cmd":"w","bytes":"AAH/","text":["content"]})", std::nullopt},
    };
    for (const Case& c : cases) {
        const PageMessage message = read_page_message(c.json, beside);
        // The id is compared before the two outcomes part, because a refused call must still be
        // answered under its own id.
        EXPECT_EQ(message.id, Json(7)) << c.json;
        if (!c.args) {
            ASSERT_FALSE(message.call) << c.json;
            EXPECT_EQ(message.call.error_text(), "invalid IPC message: `text` must name a member of `args`") << c.json;
            continue;
        }
        ASSERT_TRUE(message.call) << c.json << ": " << message.call.error_text();
        EXPECT_EQ(message.call->args, Payload(*c.args)) << c.json;
    }
    // Without a text beside it, "text" is a member like any other: left alone, as ever.
    const PageMessage plain = read_page_message(R"({"id":7,"cmd":"w","args":{"content":null},"text":["content"]})");
    // The same JSON with nothing beside it succeeds, and `content` keeps its null.
    ASSERT_TRUE(plain.call);
    EXPECT_EQ(plain.call->args, Payload(Json{{"content", nullptr}}));
    // Bytes that are not UTF-8 beside a call are replaced, as in the JSON.
    const PageMessage broken = read_page_message(R"({"id":7,"cmd":"w","args":{"c":null},"text":["c"]})", "a\xff");
    ASSERT_TRUE(broken.call);
    EXPECT_EQ(broken.call->args, Payload(Json{{"c", "a\xEF\xBF\xBD"}}));
}

TEST(PageCalls, BrokenMessagesAreRefusedWithTheirIdWheneverTheTextShowsOne) {
    struct Case {
        std::string text;
        std::optional<Json> id;
        std::string error;
    };
    // 60000 levels make 120000 bytes of brackets, far past the 512 levels the error names.
    const std::string deep = nested(60000);
    // An id is reported even when the JSON breaks off after it, as with id 3, or when it follows
    // the part that is too deep, as with id 5. In the last case the brackets balance but the
    // object around them is never closed: that counts as "not JSON", not as too deep, and there is
    // no id to report.
    const std::vector<Case> cases = {
        {"not json", std::nullopt, "invalid IPC message: not JSON"},
        {"", std::nullopt, "invalid IPC message: not JSON"},
        {"[1,2]", std::nullopt, "invalid IPC message: expected an object"},
        {R"("call")", std::nullopt, "invalid IPC message: expected an object"},
        {R"({"id":1})", Json(1), "invalid IPC message: `cmd` must be a command name"},
        {R"({"id":"a","cmd":5})", Json("a"), "invalid IPC message: `cmd` must be a command name"},
        {R"({"id":2,"cmd":"x","bytes":"not base64!"})", Json(2), "invalid IPC message: `bytes` must be base64 text"},
        {R"({"id":2,"cmd":"x","bytes":[1]})", Json(2), "invalid IPC message: `bytes` must be base64 text"},
        {R"({"id":3,"cmd":"x","args":{"a":)", Json(3), "invalid IPC message: not JSON"},
        {R"({"id":4,"cmd":"x","args":)" + deep + "}", Json(4), "invalid IPC message: nesting deeper than 512"},
        // The id after the deep part, the message's last key.
        {R"({"cmd":"x","args":{"a":)" + deep + R"(},"id":5})", Json(5), "invalid IPC message: nesting deeper than 512"},
        {R"({"cmd":"x","args":{"a":)" + deep, std::nullopt, "invalid IPC message: not JSON"},
    };
    for (const Case& c : cases) {
        const PageMessage message = read_page_message(c.text);
        // The deep cases run to more than 120000 bytes, so a failure prints just the start of the
        // text.
        const std::string shown = c.text.substr(0, 60);
        ASSERT_FALSE(message.call) << shown;
        EXPECT_EQ(message.call.error_text(), c.error) << shown;
        EXPECT_EQ(message.id, c.id) << shown;
    }
}

// Whole texts are compared, which also fixes the order of the keys: id, ok, then value or error.
TEST(PageReplies, CarryTheIdAndEitherTheValueOrTheErrorText) {
    EXPECT_EQ(reply_message(3, Answer::resolve(Json{{"a", 1}})), R"({"id":3,"ok":true,"value":{"a":1}})");
    EXPECT_EQ(reply_message(3, Answer::resolve(nullptr)), R"({"id":3,"ok":true,"value":null})");
    // A call whose id could not be read is answered under null; the key is not left out.
    EXPECT_EQ(reply_message(nullptr, Answer::reject("Command x not found")),
              R"({"id":null,"ok":false,"error":"Command x not found"})");
    // Text that is not UTF-8 is sent with U+FFFD instead of losing the answer.
    EXPECT_EQ(reply_message(1, Answer::resolve(std::string("a\xff"))),
              "{\"id\":1,\"ok\":true,\"value\":\"a\xef\xbf\xbd\"}");
    EXPECT_EQ(render_page_event("pty-exit", Json{{"id", "s"}, {"code", nullptr}}).message,
              R"({"event":"pty-exit","payload":{"id":"s","code":null}})");
}

TEST(PageReplies, SendALargeStringOfTheValueByTheSchemeAndLeaveNullInItsPlace) {
    // This is exactly the threshold length, so dropping one byte gives the cases just below it.
    const std::string large(kSchemeTextBytes, 'x');
    // Eight bytes longer than `large`, hence the longest member wherever both occur. The NUL is
    // added as a single char, since a C string holding it would append nothing.
    const std::string larger = std::string(kSchemeTextBytes, 'y') + '\0' + "\"\\\n\xF0\x9F\x98\x80";
    const std::string broken = large + "\xff";
    struct Case {
        const char* what;
        Json value;
        std::optional<std::string> text;  // what goes by the scheme, if anything
        std::optional<std::string> member;
        Json left;  // the value as the reply carries it
    };
    // A string is taken if it is the whole value or a direct member of an object; inside an array
    // or a nested object it stays. At most one is taken: `note` stays although it reaches the
    // threshold, since `body` is longer. If the longest member is not UTF-8, nothing is taken, not
    // even the shorter valid one.
    const Case cases[] = {
        {"the whole value", Json(larger), larger, std::nullopt, nullptr},
        {"the longest member, in its place", Json{{"status", 200}, {"body", larger}, {"note", large}}, larger, "body",
         Json{{"status", 200}, {"body", nullptr}, {"note", large}}},
        {"a string one byte short", Json(large.substr(1)), std::nullopt, std::nullopt, Json(large.substr(1))},
        {"a member one byte short", Json{{"body", large.substr(1)}}, std::nullopt, std::nullopt,
         Json{{"body", large.substr(1)}}},
        // The reply's own path writes U+FFFD into text that is not UTF-8: it stays there.
        {"text that is not UTF-8", Json(broken), std::nullopt, std::nullopt, Json(broken)},
        {"a longest member that is not UTF-8", Json{{"a", large}, {"b", broken}}, std::nullopt, std::nullopt,
         Json{{"a", large}, {"b", broken}}},
        {"a string deeper down", Json{{"file", Json{{"content", large}}}}, std::nullopt, std::nullopt,
         Json{{"file", Json{{"content", large}}}}},
        {"an array", Json::array({large}), std::nullopt, std::nullopt, Json::array({large})},
    };
    for (const Case& c : cases) {
        // take_scheme_text changes its argument in place, putting null where the string was, so
        // each case works on a copy.
        Json value = c.value;
        const auto taken = take_scheme_text(value);
        // This has to be fatal: the lines below dereference both optionals.
        ASSERT_EQ(taken.has_value(), c.text.has_value()) << c.what;
        EXPECT_EQ(value, c.left) << c.what;
        if (!taken) continue;
        EXPECT_EQ(taken->text, *c.text) << c.what;
        EXPECT_EQ(taken->member, c.member) << c.what;
    }
}

TEST(PageReplies, NameTheSlotOnALineBeforeTheReplyAndSayWhereItsTextGoes) {
    struct Case {
        Json value;
        std::optional<std::string> member;
        std::string reply;
    };
    // The first line is `~` and the slot's name, and the reply follows it. An empty `text` list
    // means the string is the whole value; ["body"] means it belongs in that member. Member names
    // are escaped like other JSON text, as the name with quotes in it shows.
    const Case cases[] = {
        {nullptr, std::nullopt, "~0a1b\n{\"id\":4,\"ok\":true,\"value\":null,\"text\":[]}"},
        {Json{{"status", 200}, {"body", nullptr}}, "body",
         "~0a1b\n{\"id\":4,\"ok\":true,\"value\":{\"status\":200,\"body\":null},\"text\":[\"body\"]}"},
        {Json{{"\"q\"", nullptr}}, "\"q\"",
         "~0a1b\n{\"id\":4,\"ok\":true,\"value\":{\"\\\"q\\\"\":null},\"text\":[\"\\\"q\\\"\"]}"},
    };
    for (const Case& c : cases) {
        // Starting from a filled string shows that the reply is appended and what was already
        // queued is kept.
        std::string out = "events before";
        append_slot_reply(out, 4, c.value, "0a1b", c.member);
        EXPECT_EQ(out, "events before" + c.reply);
        // What follows the slot's line is the reply as the page reads it.
        const JsonReading reply = read_json(out.substr(out.find('\n') + 1), JsonReadRules{});
        ASSERT_FALSE(reply.error) << out;
        EXPECT_EQ(reply.value["value"], c.value);
    }
}

TEST(PageMessages, WriteNumbersInTheirShortestRoundTripForm) {
    // The JSON library's own writer gives 2.3832429999999998 for this value.
    EXPECT_EQ(render_page_event("weights", Json{{"weight", 2.383243}, {"share", 0.3}, {"count", 3}}).message,
              R"({"event":"weights","payload":{"weight":2.383243,"share":0.3,"count":3}})");
    // A floating-point value that is whole keeps its point, 1.0, while the integer 3 above is
    // written without one.
    EXPECT_EQ(reply_message(1, Answer::resolve(Json::array({2.383243, 1.0}))),
              R"({"id":1,"ok":true,"value":[2.383243,1.0]})");
}

// A JSON text of exactly `bytes` bytes (at least 2): a string of letters.
std::string message_of(std::size_t bytes) { return '"' + std::string(bytes - 2, 'a') + '"'; }

// Every batch, finished: what add() gave back on the way, then what take() gives.
std::vector<std::string> batches_of(EventBatcher& batcher, const std::vector<PageEvent>& events) {
    std::vector<std::string> batches;
    for (const PageEvent& event : events) {
        // The returned batch is moved out at once, before the next add(), so the list stays in the
        // order in which the batches were closed.
        if (auto full = batcher.add(event.message, event.text, event.text_units)) batches.push_back(std::move(*full));
    }
    if (auto last = batcher.take()) batches.push_back(std::move(*last));
    return batches;
}

// One batch as the page reads it; fails the test unless the text is exactly one batch.
testing::EventBatch read_batch(const std::string& text) {
    std::size_t end = 0;
    std::vector<testing::EventBatch> batches = testing::read_event_batches(text, &end);
    // gtest's fatal ASSERT_ macros work only in functions returning void, so the test goes on
    // after a mismatch here and the return below has to cope with an empty list.
    EXPECT_EQ(batches.size(), 1u);
    EXPECT_EQ(end, text.size());
    return batches.empty() ? testing::EventBatch{} : std::move(batches.front());
}

// With two messages of 4 bytes a batch takes 4 + 4 + 1 + 5 = 14, so a limit of 14 holds both and
// 13 splits them. At limit 20, four messages of 3 bytes take 12 + 3 + 5 = 20 exactly, and a fifth
// would make 24. The message of 30 bytes needs 35 even by itself, so it passes the limit of 13
// alone.
TEST(EventBatches, FillUpToTheLimitAndNeverPastItUnlessOneMessageIsLarger) {
    struct Case {
        const char* what;
        std::size_t limit;
        std::vector<std::size_t> sizes;
        std::vector<std::size_t> per_batch;  // messages in each batch, in order
    };
    // A batch of messages m1..mk without texts is "0\n[m1,…,mk]\n": their sizes, k - 1 commas and
    // five bytes more.
    const Case cases[] = {
        {"two that fit exactly", 14, {4, 4}, {2}},
        {"one byte too many", 13, {4, 4}, {1, 1}},
        {"full batches, then the rest", 20, {3, 3, 3, 3, 3}, {4, 1}},
        {"a larger message goes alone, between the others", 13, {3, 30, 3}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        EventBatcher batcher(c.limit);
        std::vector<PageEvent> events;
        std::vector<std::string> messages;
        for (std::size_t size : c.sizes) {
            messages.push_back(message_of(size));
            events.push_back(PageEvent{"", messages.back(), {}, 0});
        }
        const std::vector<std::string> batches = batches_of(batcher, events);

        std::vector<std::size_t> per_batch;
        std::vector<std::string> in_order;
        for (const std::string& batch : batches) {
            const testing::EventBatch read = read_batch(batch);
            per_batch.push_back(read.events.size());
            // The messages are quoted plain letters with nothing to escape, so dump() gives back
            // the very text that went in.
            for (const Json& message : read.events) in_order.push_back(message.dump());
            // A batch of one may be larger than the limit, because a message is never split.
            if (read.events.size() > 1) {
                EXPECT_LE(batch.size(), c.limit) << c.what;
            }
        }
        EXPECT_EQ(per_batch, c.per_batch) << c.what;
        EXPECT_EQ(in_order, messages) << c.what;
        EXPECT_TRUE(batcher.empty()) << c.what;
        // With nothing held, take() gives no batch at all, not one with an empty list.
        EXPECT_EQ(batcher.take(), std::nullopt) << c.what;
    }
}

// Terminal output as the reader renders it.
PageEvent output_event(std::string id, std::string text) {
    // Counted before the call, because the order in which arguments are evaluated is unspecified
    // and the move could empty the text before it was counted.
    const std::size_t units = utf16_length(text);
    return render_page_event_with_text("pty-output", Json{{"id", std::move(id)}}, "data", std::move(text), units);
}

TEST(EventBatches, ABacklogOfTerminalOutputGoesOutInOrderInCallsWellUnder64KiB) {
    // Reads of up to 8 KiB: plain text, control bytes and characters of two UTF-16 units.
    std::vector<PageEvent> events;
    for (int i = 0; i < 40; ++i) {
        // Lengths grow by 200 bytes per event: 1 at i = 0, 601 at i = 3. Every fifth event is
        // replaced by 8192 escape bytes, and every seventh by 2048 characters of four bytes each,
        // which is 8192 bytes but only 4096 UTF-16 units. Where both apply, as at i = 34, the
        // characters win.
        std::string data = std::string(1 + i * 200 % 8192, 'x');
        if (i % 5 == 4) data = std::string(8192, '\x1b');
        if (i % 7 == 6) {
            data.clear();
            for (int k = 0; k < 2048; ++k) data += "\xF0\x9F\x98\x80";
        }
        // The index in front lets the reader recover the order: std::stoi stops at the first
        // character that is no digit, and the filler never starts with one.
        events.push_back(output_event("s", std::to_string(i) + data));
    }
    EventBatcher batcher;
    const std::vector<std::string> batches = batches_of(batcher, events);

    std::vector<int> order;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        EXPECT_LT(batches[b].size(), 64u * 1024u);
        const testing::EventBatch read = read_batch(batches[b]);
        if (read.events.size() > 1) {
            EXPECT_LE(batches[b].size(), kEventBatchBytes);
        }
        for (const Json& event : read.events) {
            const std::string data = event["payload"]["data"];
            order.push_back(std::stoi(data));
            EXPECT_EQ(data, events[order.back()].text) << "whole and unchanged";
        }
        // Cut only where the next event would not have fitted.
        if (b + 1 < batches.size()) {
            // order.back() is the last event of this batch, so the next index is the event that
            // opened the following one; the check on `b` keeps it in range. The 1 in the sum below
            // is the comma between two messages.
            const PageEvent& first_of_next = events[order.back() + 1];
            EXPECT_GT(batches[b].size() + 1 + first_of_next.message.size() + first_of_next.text.size(),
                      kEventBatchBytes)
                << "batch " << b;
        }
    }
    std::vector<int> expected(events.size());
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i);
    EXPECT_EQ(order, expected);
    EXPECT_LT(batches.size(), events.size()) << "small reads share calls";
}

TEST(EventBatches, TextsRideBesideTheListAsTheyAreAndComeBackIntoTheirPayloads) {
    // Line feeds, brackets, quotes, NUL, escapes and a character of two UTF-16 units in the texts.
    const std::string texts[] = {std::string("a\r\n]\n[\"\0b", 10), "", "\x1b[1m\xF0\x9F\x98\x80\n"};
    // The default limit is ample for these four small events, so each add() must return nothing
    // and a single take() yields them all.
    EventBatcher batcher;
    EXPECT_EQ(batcher.add(output_event("one", texts[0]).message, texts[0], utf16_length(texts[0])), std::nullopt);
    // An event without a text stands between events that have one, so texts matched to events by
    // position alone would land in the wrong payloads.
    const PageEvent tick = render_page_event("tick", Json{{"n", 1}});
    EXPECT_EQ(batcher.add(tick.message, tick.text, tick.text_units), std::nullopt);
    for (const std::string* text : {&texts[1], &texts[2]}) {
        const PageEvent event = output_event("two", *text);
        EXPECT_EQ(batcher.add(event.message, event.text, event.text_units), std::nullopt);
    }
    const std::string batch = batcher.take().value();
    // The text between these two is empty, so they lie directly next to each other in the batch.
    EXPECT_NE(batch.find(texts[0] + texts[2]), std::string::npos) << "unescaped, in emission order";
    const testing::EventBatch read = read_batch(batch);
    // The empty text comes back as an empty string in `data`, not as null or a missing member.
    EXPECT_EQ(read.events, (std::vector<Json>{
                               Json{{"event", "pty-output"}, {"payload", {{"id", "one"}, {"data", texts[0]}}}},
                               Json{{"event", "tick"}, {"payload", {{"n", 1}}}},
                               Json{{"event", "pty-output"}, {"payload", {{"id", "two"}, {"data", ""}}}},
                               Json{{"event", "pty-output"}, {"payload", {{"id", "two"}, {"data", texts[2]}}}},
                           }));
}

}  // namespace
}  // namespace trevalune::shell

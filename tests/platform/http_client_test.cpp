#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "test_support/fake_https_service.h"
#include "test_support/poll_until.h"
#include "test_support/silent_server.h"

namespace trevalune::platform {
namespace {

using HttpClientTest = testing::WithFakeHttpsService<>;

// A body of announced length is received into one buffer of that length, never past the limit:
// grown by appends, a large download was copied at each doubling and held up to twice over.
TEST_F(HttpClientTest, ReceivesTheBodyIntoOneBufferOfTheAnnouncedLength) {
    struct Case {
        std::size_t served, limit;
    };
    for (const Case& c : {Case{3'000'000, 10'485'760}, Case{3'000'000, 1'000}}) {
        HttpRequest request;
        request.url = "https://account.corventis.io/bytes/" + std::to_string(c.served);
        request.body_limit = c.limit;
        const HttpOutcome outcome = send_http_request(request);
        ASSERT_TRUE(outcome.answered()) << outcome.failure_text();
        const std::string& body = outcome.response().body;
        EXPECT_EQ(body.size(), std::min(c.served, c.limit)) << c.limit;
        EXPECT_EQ(body.capacity(), body.size()) << c.limit;
        EXPECT_EQ(outcome.response().body_over_limit, c.served > c.limit);
    }
}

// The loop wakes for the sockets that move and the timers that fall due: a request whose limit
// runs out while a hundred others idle on a hung host still ends on its limit, a healthy one
// answers beside them, and the idle ones end only when the loop is stopped, without an answer.
TEST_F(HttpClientTest, LoopEndsEachExchangeOnItsOwnLimitBesideIdleOnes) {
    testing::SilentServer hung;
    HttpLoop loop;
    std::mutex mutex;
    std::vector<std::string> idle_outcomes;
    std::optional<HttpOutcome> limited, healthy;
    constexpr std::size_t kIdle = 100;
    for (std::size_t i = 0; i < kIdle; ++i) {
        HttpRequest request;
        request.url = hung.url();
        request.protocols = HttpRequest::Protocols::http_and_https;
        loop.start(std::move(request), [&](HttpOutcome outcome, HttpRequest) {
            std::lock_guard lock(mutex);
            idle_outcomes.push_back(outcome.answered() ? "answered" : outcome.failure_text());
        });
    }
    ASSERT_TRUE(testing::poll_until([&] { return hung.taken() == kIdle; })) << hung.taken();

    HttpRequest short_limit;
    short_limit.url = hung.url();
    short_limit.protocols = HttpRequest::Protocols::http_and_https;
    short_limit.total_timeout = std::chrono::milliseconds(300);
    loop.start(std::move(short_limit), [&](HttpOutcome outcome, HttpRequest) {
        std::lock_guard lock(mutex);
        limited.emplace(std::move(outcome));
    });
    HttpRequest plain;
    plain.url = "https://account.corventis.io/bytes/10";
    loop.start(std::move(plain), [&](HttpOutcome outcome, HttpRequest) {
        std::lock_guard lock(mutex);
        healthy.emplace(std::move(outcome));
    });

    ASSERT_TRUE(testing::poll_until([&] {
        std::lock_guard lock(mutex);
        return limited.has_value() && healthy.has_value();
    }));
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(limited->answered());
        EXPECT_TRUE(limited->failure_text().starts_with("Operation timed out after")) << limited->failure_text();
        ASSERT_TRUE(healthy->answered()) << healthy->failure_text();
        EXPECT_EQ(healthy->response().body.size(), 10u);
        EXPECT_TRUE(idle_outcomes.empty());
    }
    EXPECT_EQ(loop.pending(), kIdle);
    loop.stop();
    EXPECT_TRUE(idle_outcomes.empty());
}

}  // namespace
}  // namespace trevalune::platform

#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// What an observer of the body was told: each view, by its length and whether it extended the one
// before it, and whether any went past `limit`.
struct Observed {
    std::vector<std::size_t> sizes;
    std::vector<std::uint16_t> statuses;
    std::optional<std::uint64_t> announced;
    std::string last;
    bool each_extends_the_last = true;
    std::thread::id thread;
};

void observe(HttpRequest& request, Observed& observed) {
    request.body_observer = [&observed](const HttpRequest::BodyProgress& progress) {
        observed.each_extends_the_last = observed.each_extends_the_last && progress.body.starts_with(observed.last);
        observed.last = std::string(progress.body);
        observed.sizes.push_back(progress.body.size());
        observed.statuses.push_back(progress.status);
        observed.announced = progress.announced;
        observed.thread = std::this_thread::get_id();
    };
}

// The observer hears of the body of the answer that is the outcome as it comes, in more than one
// piece and never past the limit; not of a redirect's, whether libcurl follows it or not.
TEST_F(HttpClientTest, BodyObserverHearsTheAnswersBodyAsItComes) {
    struct Case {
        const char* path;
        long follow_redirects;
        std::size_t limit;
        bool observed;
    };
    for (const Case& c :
         {Case{"/bytes/300000", 0, 10'485'760, true}, Case{"/redirect?to=/bytes/300000", 5, 10'485'760, true},
          Case{"/redirect?to=/bytes/300000", 0, 10'485'760, false}, Case{"/bytes/300000", 0, 100'000, true}}) {
        HttpRequest request;
        request.url = std::string("https://account.corventis.io") + c.path;
        request.follow_redirects = c.follow_redirects;
        request.body_limit = c.limit;
        Observed observed;
        observe(request, observed);
        const HttpOutcome outcome = send_http_request(request);
        ASSERT_TRUE(outcome.answered()) << outcome.failure_text();
        const HttpResponse& response = outcome.response();
        const std::string name = std::string(c.path) + " following " + std::to_string(c.follow_redirects);
        if (!c.observed) {
            EXPECT_EQ(response.status, 302) << name;
            EXPECT_TRUE(observed.sizes.empty()) << name;
            continue;
        }
        EXPECT_GT(observed.sizes.size(), 1U) << name;
        EXPECT_TRUE(observed.each_extends_the_last) << name;
        EXPECT_LE(observed.sizes.back(), c.limit) << name;
        EXPECT_TRUE(response.body.starts_with(observed.last)) << name;
        EXPECT_EQ(observed.last.size() == response.body.size(), !response.body_over_limit) << name;
        EXPECT_EQ(std::count(observed.statuses.begin(), observed.statuses.end(), 200), observed.statuses.size())
            << name;
        EXPECT_EQ(observed.announced, 300'000U) << name;
    }
}

// On a loop, the observer runs on the loop's thread, before the completion does.
TEST_F(HttpClientTest, BodyObserverRunsOnTheLoopsThread) {
    HttpLoop loop;
    HttpRequest request;
    request.url = "https://account.corventis.io/bytes/300000";
    Observed observed;
    observe(request, observed);
    std::mutex mutex;
    std::optional<std::pair<std::thread::id, std::size_t>> completed;
    loop.start(std::move(request), [&](HttpOutcome outcome, HttpRequest) {
        std::lock_guard lock(mutex);
        completed.emplace(std::this_thread::get_id(), outcome.answered() ? outcome.response().body.size() : 0);
    });
    ASSERT_TRUE(testing::poll_until([&] {
        std::lock_guard lock(mutex);
        return completed.has_value();
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(completed->second, 300'000U);
    EXPECT_EQ(observed.last.size(), 300'000U);
    EXPECT_EQ(observed.thread, completed->first);
    EXPECT_NE(observed.thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace trevalune::platform

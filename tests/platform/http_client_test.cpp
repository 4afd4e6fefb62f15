#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "test_support/fake_https_service.h"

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

}  // namespace
}  // namespace trevalune::platform

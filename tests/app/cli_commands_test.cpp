#include <gtest/gtest.h>

#include "test_support/app_fixture.h"
#include "test_support/fake_https_service.h"

namespace trevalune {
namespace {
using testing::AppTest;

using CliCommandsTest = testing::WithFakeHttpsService<AppTest>;

TEST_F(CliCommandsTest, HttpProxyAnswersThroughItsWorkerRow) {
    const Answer answer = call("corventis_http_proxy", Json{{"method", "get"},
                                                             {"url", "https://veltrane.corventis.io/status/500"},
                                                             {"token", nullptr}});
    ASSERT_TRUE(answer.resolved) << answer.error;
    EXPECT_EQ(to_compact_json(answer.value), R"({"ok":false,"status":500,"body":"status 500"})");

    const Answer refused = call("corventis_http_proxy", Json{{"method", "GET"},
                                                              {"url", "https://elsewhere.test/echo"},
                                                              {"token", "s3cr3t"},
                                                              {"body", nullptr}});
    ASSERT_FALSE(refused.resolved);
    EXPECT_EQ(refused.error, "Refusing to send Corventis auth token to a non-Corventis HTTPS host");

    const Answer bad_args = call("corventis_http_proxy", Json{{"method", "GET"}, {"url", 5}});
    ASSERT_FALSE(bad_args.resolved);
    EXPECT_EQ(bad_args.error,
              "invalid args `url` for command `corventis_http_proxy`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace trevalune

/*
 * Tests the HTTP helper that sends requests with an optional login token, mostly against a fake
 * HTTPS service that records what reaches it. A test makes a request through the fixture, checks
 * the returned record or error, then reads the fake's log to see what was really sent or that
 * nothing was. The central rule is where a token may go: the URL is checked before the first
 * request, and again at every redirect. Because the log gathers requests, loops clear it with
 * forget_requests() before each row they count.
 */
#include "cli/http_proxy.h"

#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "test_support/fake_https_service.h"
#include "test_support/scratch_dir.h"

namespace trevalune::cli {
namespace {

// Every byte but letters and digits percent-encoded, for a URL inside a query.
std::string escaped(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned because isalnum() is undefined for other negative values,
    // and a negative byte would index outside the table. A colon is 0x3A, so its halves 3 and 10
    // give "%3A".
    for (unsigned char c : text) {
        if (std::isalnum(c))
            out.push_back(static_cast<char>(c));
        else
            out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
    return out;
}

TEST(TokenAllowList, AcceptsOnlyTheServiceHostsOverHttps) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://account.corventis.io/api/user/subscription", true},
        {"https://ACCOUNT.Corventis.IO/x", true},
        {"https://models.corventis.io", true},
        {"https://gateway.corventis.io/v1", true},
        {"https://veltrane.corventis.io/", true},
        {"https://ostrel.corventis.io/r", true},
        {"https://account.corventis.io../x", true},
        {"https://account.corventis.io:8443/x", true},
        {"https://account.corventis.io:anything/x", true},
        {"  https://account.corventis.io/x \n", true},
        {"http://account.corventis.io/x", false},
        {"HTTPS://account.corventis.io/x", false},
        {"https://user@account.corventis.io/x", false},
        {"https://account.corventis.io:1@evil.test/x", false},
        {"https://api.account.corventis.io/x", false},
        {"https://account.corventis.io?x", false},
        {"https://account.corventis.io#x", false},
        {"https://account.corventis.io\\x", false},
        {"https:///x", false},
        {"https://", false},
        {"https://:443/x", false},
        {"https://.../x", false},
        {"https://account.corventis.io.evil.test/x", false},
        {"https://\xEF\xBD\x81"
         "ccount.corventis.io/x",
         false},                                            // a full-width "a"
        {"https://account.corventis.io\xC2\xA0/x", false},  // no-break space inside the host
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(token_bearing_url_allowed(c.url), c.allowed) << c.url;
}

class HttpProxyTest : public testing::WithFakeHttpsService<> {
protected:
    // An absent token or body differs from an empty one: an empty body still brings a Content-Type
    // header, while an empty token counts as none.
    static Result<CorventisHttpResponse> request(const std::string& method, const std::string& url,
                                                 std::optional<std::string> token = std::nullopt,
                                                 std::optional<std::string> body = std::nullopt) {
        return corventis_http_request(method, url, token, body);
    }
    // The request headers the fake saw, without the ones libcurl adds itself.
    static std::vector<std::pair<std::string, std::string>> our_headers(const nlohmann::json& logged) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& pair : logged.at("headers")) {
            const auto name = pair[0].get<std::string>();
            if (name != "Host" && name != "Content-Length") out.emplace_back(name, pair[1].get<std::string>());
        }
        return out;
    }
    // This address has neither https nor a service host, so it serves both as a plain target
    // without a token and as a refused one with it.
    static std::string plain_url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(fake().http_port()) + path;
    }
};

TEST_F(HttpProxyTest, MethodIsUpperCasedByFullRulesAndOnlyFourAreSent) {
    struct Case {
        const char* given;
        const char* sent;  // nullptr: refused with the upper-cased name
        const char* upper;
    };
    // Upper-casing follows Unicode, so one letter may become two: the sharp s turns into SS and
    // the refused name is STRASSE. Methods outside the four are refused with their upper-cased
    // name in the error.
    const Case cases[] = {
        {"Get", "GET", "GET"},
        {"delete", "DELETE", "DELETE"},
        {"po\xC5\xBFt", "POST", "POST"},  // "poſt": the long s upper-cases to S
        {"patch", nullptr, "PATCH"},
        {"HEAD", nullptr, "HEAD"},
        {"stra\xC3\x9F"
         "e",
         nullptr, "STRASSE"},
    };
    for (const Case& c : cases) {
        // The log is cleared for each row, so that the count of one below belongs to this request
        // alone.
        fake().forget_requests();
        auto answer = request(c.given, "https://veltrane.corventis.io/echo");
        if (!c.sent) {
            ASSERT_FALSE(answer) << c.given;
            EXPECT_EQ(answer.error_text(), std::string("Unsupported HTTP method: ") + c.upper);
            // A refused method must fail before anything is sent, not after the service has
            // answered.
            EXPECT_TRUE(fake().requests().empty());
            continue;
        }
        ASSERT_TRUE(answer) << answer.error_text();
        const auto logged = fake().requests_to("/echo");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].at("method"), c.sent);
    }
}

TEST_F(HttpProxyTest, HeadersWithAndWithoutTokenAndAnEmptyBody) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::optional<std::string> token, body;
        Headers expected;
        std::string body_seen;
    };
    // Content-Type depends only on whether a body is present, even an empty one. A token goes out
    // twice, as a bearer header and as a cookie.
    const Case cases[] = {
        {std::nullopt, std::nullopt, Headers{{"Accept", "application/json"}}, ""},
        {"", std::nullopt, Headers{{"Accept", "application/json"}}, ""},
        {std::nullopt, "", Headers{{"Accept", "application/json"}, {"Content-Type", "application/json"}}, ""},
        {"tok-1", R"({"a":1})",
         Headers{{"Accept", "application/json"},
                 {"Content-Type", "application/json"},
                 {"Authorization", "Bearer tok-1"},
                 {"Cookie", "corventis-auth-token=tok-1"}},
         R"({"a":1})"},
        // A blank token is a token (sent; a server reads header values without trailing blanks).
        {"  ", std::nullopt,
         Headers{{"Accept", "application/json"}, {"Authorization", "Bearer"}, {"Cookie", "corventis-auth-token="}}, ""},
    };
    for (const Case& c : cases) {
        fake().forget_requests();
        auto answer = request("GET", "https://account.corventis.io/echo", c.token, c.body);
        ASSERT_TRUE(answer) << answer.error_text();
        const auto logged = fake().requests_to("/echo");
        ASSERT_EQ(logged.size(), 1u);
        // The fourth row sends a body with GET. libcurl turns a request with a body into a POST
        // unless told otherwise, so the method is checked here.
        EXPECT_EQ(logged[0].at("method"), "GET");
        // Names, values and order are all compared, so an extra header would also fail the test.
        EXPECT_EQ(our_headers(logged[0]), c.expected);
        EXPECT_EQ(logged[0].at("body"), c.body_seen);
    }
}

TEST_F(HttpProxyTest, EveryStatusIsARecord) {
    struct Case {
        const char* path;
        bool ok;
        std::uint16_t status;
        const char* body;
    };
    // ok is true for the 2xx rows only. An error status is still an answer with a record; a failed
    // Result is kept for exchanges that gave no answer.
    const Case cases[] = {
        {"/status/404", false, 404, "status 404"},
        {"/status/500", false, 500, "status 500"},
        {"/status/204", true, 204, ""},
        {"/status/200", true, 200, "status 200"},
        {"/status/302", false, 302, "status 302"},  // a 3xx without Location is the answer
    };
    for (const Case& c : cases) {
        auto answer = request("GET", std::string("https://models.corventis.io") + c.path);
        ASSERT_TRUE(answer) << answer.error_text();
        EXPECT_EQ(answer->ok, c.ok) << c.path;
        EXPECT_EQ(answer->status, c.status) << c.path;
        EXPECT_EQ(answer->body, c.body) << c.path;
    }
}

TEST_F(HttpProxyTest, BodyTextRule) {
    // The limit is 10 MiB, that is 10 * 1024 * 1024 = 10485760 bytes, and a body of exactly that
    // size is still returned whole.
    auto at_limit = request("GET", "https://models.corventis.io/bytes/10485760");
    ASSERT_TRUE(at_limit) << at_limit.error_text();
    EXPECT_EQ(at_limit->body.size(), 10'485'760u);
    EXPECT_EQ(at_limit->body.find_first_not_of('a'), std::string::npos);

    // One byte more and the text is empty rather than cut short, so a caller never gets part of a
    // body as if it were all. Status and ok still describe the answer.
    auto over = request("GET", "https://models.corventis.io/bytes/10485761");
    ASSERT_TRUE(over) << over.error_text();
    EXPECT_EQ(over->status, 200);
    EXPECT_TRUE(over->ok);
    EXPECT_EQ(over->body, "");

    auto bad = request("GET", "https://models.corventis.io/bad-utf8");
    ASSERT_TRUE(bad);
    // The invalid byte becomes the replacement character U+FFFD, which is EF BF BD in UTF-8. The
    // literal is split because a "b" right after \xBD would be read as another hex digit.
    EXPECT_EQ(bad->body,
              "a\xEF\xBF\xBD"
              "b");

    // A body that breaks off is unreadable: the status stays, the text is empty.
    auto cut = request("GET", "https://models.corventis.io/cut/1000");
    ASSERT_TRUE(cut) << cut.error_text();
    EXPECT_EQ(cut->status, 200);
    EXPECT_EQ(cut->body, "");
}

TEST_F(HttpProxyTest, ExchangesWithoutAnAnswerFail) {
    // The URL with a leading blank would pass the token check, which ignores outer blanks, yet the
    // request itself does not trim it and fails.
    const std::string cases[] = {
        "file:///etc/passwd",
        "https://127.0.0.1:1/",  // nothing listens there
        " https://models.corventis.io/echo",
        "not a url",
        "ftp://models.corventis.io/",
    };
    for (const std::string& url : cases) {
        auto answer = request("GET", url);
        ASSERT_FALSE(answer) << url;
        EXPECT_TRUE(answer.error_text().starts_with("Request failed: ")) << answer.error_text();
        // Something must follow the prefix, so that the caller learns a reason.
        EXPECT_GT(answer.error_text().size(), std::string("Request failed: ").size());
    }
    EXPECT_TRUE(fake().requests().empty());
}

TEST_F(HttpProxyTest, NulInTheUrlIsRefusedAndNothingIsFetched) {
    using namespace std::string_literals;
    // Cut at the NUL, each would be a request to the fake the caller never asked for.
    for (const std::string& url : {"https://veltrane.corventis.io/echo\0/elsewhere"s, "http://127.0.0.1\0:1/"s}) {
        for (const auto& token : {std::optional<std::string>(), std::optional<std::string>("tok")}) {
            const auto answer = request("GET", url, token);
            ASSERT_FALSE(answer);
            // The token's host check comes first. With a token, the http URL is therefore refused
            // for its host, while the https one passes that check and then fails on the NUL, as
            // both do without a token.
            EXPECT_EQ(answer.error_text(), token && url.starts_with("http:")
                                               ? std::string(kRefusedTokenHostText)
                                               : "Request failed: URL or header holds a NUL character");
        }
    }
    EXPECT_TRUE(fake().requests().empty());
}

TEST_F(HttpProxyTest, RequestsWithoutTokenGoAnywhereAndFollowRedirects) {
    auto plain = request("POST", plain_url("/echo"), std::nullopt, "{}");
    ASSERT_TRUE(plain) << plain.error_text();
    EXPECT_EQ(plain->status, 200);

    auto followed = request("GET", "https://models.corventis.io/redirect?to=https://elsewhere.test/echo");
    ASSERT_TRUE(followed) << followed.error_text();
    EXPECT_EQ(followed->status, 200);
    // The POST above is the first entry and the redirected request the second, so index 1 is the
    // one that must have reached the other host.
    ASSERT_EQ(fake().requests_to("/echo").size(), 2u);
    EXPECT_EQ(fake().requests_to("/echo")[1].at("host"), "elsewhere.test");

    // At most five redirects.
    std::string chain = "https://models.corventis.io/echo";
    // Each pass wraps the chain in one more redirect, six in all, one over the limit. The inner
    // URL must be escaped at every level so that its own query stays part of the outer value: a
    // slash becomes %2F, then %252F, and each hop undoes one level.
    for (int i = 0; i < 6; ++i) chain = "https://models.corventis.io/redirect?to=" + escaped(chain);
    auto too_many = request("GET", chain);
    // Going over the limit is a failure, not a record of the last redirect.
    ASSERT_FALSE(too_many);
    EXPECT_TRUE(too_many.error_text().starts_with("Request failed: ")) << too_many.error_text();
}

TEST_F(HttpProxyTest, TokenNeverLeavesTheServiceHostsOrHttps) {
    struct Case {
        // When a redirect must not be followed, the caller gets the redirect answer itself, so
        // status holds its 3xx code and the echo path stays unvisited.
        std::string url;
        bool reaches_echo;
        std::uint16_t status;
    };
    const std::string to_elsewhere = "https://account.corventis.io/redirect?to=https://elsewhere.test/echo";
    const std::string to_http = "https://account.corventis.io/redirect?code=307&to=http://account.corventis.io/echo";
    const std::string to_subdomain = "https://account.corventis.io/redirect?to=https://x.account.corventis.io/echo";
    const std::string same_host = "https://account.corventis.io/redirect?code=301&to=/echo";
    const std::string to_other_service =
        "https://account.corventis.io/redirect?code=308&to=https://veltrane.corventis.io/echo";
    // A redirect with a token is followed only if its target passes the same check as a first URL.
    // Another host, plain http and a subdomain are refused; a relative path on the same host and
    // another listed service are accepted.
    const Case cases[] = {
        {to_elsewhere, false, 302}, {to_http, false, 307},         {to_subdomain, false, 302},
        {same_host, true, 200},     {to_other_service, true, 200},
    };
    for (const Case& c : cases) {
        fake().forget_requests();
        auto answer = request("GET", c.url, "tok-secret");
        ASSERT_TRUE(answer) << c.url << ": " << answer.error_text();
        EXPECT_EQ(answer->status, c.status) << c.url;
        const auto echoed = fake().requests_to("/echo");
        EXPECT_EQ(echoed.size(), c.reaches_echo ? 1u : 0u) << c.url;
        for (const auto& logged : fake().requests()) {
            const bool carries = logged.dump().find("tok-secret") != std::string::npos;
            const std::string host = logged.at("host");
            EXPECT_TRUE(!carries || host.find("corventis.io") != std::string::npos) << host;
            // Stricter than the check before it: no request at all, with or without the token, may
            // go to a host other than these two.
            EXPECT_TRUE(host == "account.corventis.io" || host == "veltrane.corventis.io") << host;
        }
    }

    // A POST turned into a GET by a 303 keeps its token, not its body.
    fake().forget_requests();
    // After a 303 the next request is a GET, as HTTP defines it, so the body must be dropped while
    // the token still goes to the allowed host.
    auto posted = request("POST", "https://account.corventis.io/redirect?code=303&to=/echo", "tok-secret", "{\"x\":1}");
    ASSERT_TRUE(posted) << posted.error_text();
    const auto echoed = fake().requests_to("/echo");
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_EQ(echoed[0].at("method"), "GET");
    EXPECT_EQ(echoed[0].at("body"), "");
}

TEST_F(HttpProxyTest, RefusedTokensAndHostsSendNothing) {
    struct Case {
        std::string url, token, error;
    };
    // The first three rows fail on the URL, the others on the token. The token is placed in header
    // lines and in a cookie, so a line break could start a header of its own and a semicolon would
    // end the cookie value. Commas and control characters are refused too, including DEL and
    // U+0085, which takes two bytes in UTF-8.
    const Case cases[] = {
        {"https://elsewhere.test/echo", "s3cr3t", std::string(kRefusedTokenHostText)},
        {plain_url("/echo"), "s3cr3t", std::string(kRefusedTokenHostText)},
        {"http://account.corventis.io/echo", "s3cr3t", std::string(kRefusedTokenHostText)},
        {"https://account.corventis.io/echo", "s3cr3t\r\nX-Injected: 1", std::string(kMalformedTokenText)},
        {"https://account.corventis.io/echo", "s3cr3t;other=1", std::string(kMalformedTokenText)},
        {"https://account.corventis.io/echo", "s3cr3t,x", std::string(kMalformedTokenText)},
        {"https://account.corventis.io/echo", "s3cr3t\x7F", std::string(kMalformedTokenText)},
        {"https://account.corventis.io/echo", "s3cr3t\xC2\x85", std::string(kMalformedTokenText)},
    };
    for (const Case& c : cases) {
        auto answer = request("GET", c.url, c.token);
        ASSERT_FALSE(answer) << c.url;
        EXPECT_EQ(answer.error_text(), c.error);
        // Error texts may end up in logs or on screen, so they must not repeat the token.
        EXPECT_EQ(answer.error_text().find(c.token), std::string::npos);
    }
    EXPECT_TRUE(fake().requests().empty());
}

TEST_F(HttpProxyTest, RecordAsExactJson) {
    auto answer = request("GET", "https://models.corventis.io/status/404");
    ASSERT_TRUE(answer);
    // Key order and spacing are part of the comparison. The record's body_as_received flag does
    // not appear in the JSON, so it is for callers inside the program only.
    EXPECT_EQ(to_compact_json(to_json(*answer)), R"({"ok":false,"status":404,"body":"status 404"})");
}

// Whether the text is the body as it came, the one thing a caller streaming the body as it comes
// may take it for; and the body heard of as it came, also through the token's own redirects.
TEST_F(HttpProxyTest, BodyAsReceivedAndHeardAsItComesThroughTheTokensHops) {
    struct Case {
        const char* path;
        std::optional<std::string> token;
        bool as_received;
    };
    // The flag is false wherever the returned text differs from the received bytes: a replaced
    // invalid byte, a body that broke off, and one over the 10 MiB limit. Redirects, with or
    // without a token, do not clear it.
    for (const Case& c :
         {Case{"/bytes/300000", std::nullopt, true}, Case{"/bytes/10", std::nullopt, true},
          Case{"/redirect?to=/bytes/300000", "tok-secret", true},
          Case{"/redirect?to=/bytes/300000", std::nullopt, true}, Case{"/bad-utf8", std::nullopt, false},
          Case{"/cut/1000", std::nullopt, false}, Case{"/bytes/10485761", std::nullopt, false}}) {
        const std::string name = std::string(c.path) + (c.token ? " with a token" : "");
        platform::HttpLoop loop;
        std::string heard;
        bool extends = true;
        std::promise<SentOutcome> sent;
        start_corventis_http_request(
            loop, "GET", std::string("https://account.corventis.io") + c.path, c.token, std::nullopt,
            [&sent](SentOutcome outcome) { sent.set_value(std::move(outcome)); },
            [&](const platform::HttpRequest::BodyProgress& progress) {
                // Each progress call carries the whole body so far, not only the new part, so
                // every report must begin with the one before. If the body of a redirect answer
                // were reported too, the later text would not extend it and this would fail.
                extends = extends && progress.body.starts_with(heard);
                heard = std::string(progress.body);
            });
        // get() waits for the completion callback, so heard and extends are read only after the
        // request has ended.
        auto response = corventis_http_response(sent.get_future().get());
        ASSERT_TRUE(response) << name << ": " << response.error_text();
        EXPECT_EQ(response->body_as_received, c.as_received) << name;
        EXPECT_TRUE(extends) << name;
        // The streamed bytes equal the final text exactly when the flag says so. For the cut body
        // the text is empty, so the check also needs some bytes to have been heard before the
        // break.
        EXPECT_EQ(heard == response->body, c.as_received) << name << ": " << heard.size();
    }
}

}  // namespace
}  // namespace trevalune::cli

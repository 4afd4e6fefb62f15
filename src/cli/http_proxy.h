#pragma once
// The page's HTTP requests, and the one rule that decides which URLs may carry the login token.
//
// A request without a token goes to any http or https URL, libcurl following at most 5 redirects.
// A request with a token goes only to an allow-listed https URL; its redirects are followed here,
// hop by hop, and a hop that would leave https or the allow-listed hosts is not taken: that
// redirect answer is the result. A token that could break the header it travels in is refused.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "support/json.h"
#include "support/result.h"
#include "support/unique_function.h"

namespace trevalune::cli {

inline constexpr std::string_view kRefusedTokenHostText =
    "Refusing to send Corventis auth token to a non-Corventis HTTPS host";
inline constexpr std::string_view kMalformedTokenText = "Refusing to send a malformed Corventis auth token";
inline constexpr std::size_t kResponseTextLimit = 10'485'760;
inline constexpr long kMaxRedirects = 5;

struct CorventisHttpResponse {
    bool ok = false;
    std::uint16_t status = 0;
    std::string body;
    bool body_as_received = false;  // `body` is every byte of the answer's body, as it came
};
Json to_json(const CorventisHttpResponse& response);
// The same, the body moved into it rather than copied.
Json to_json(CorventisHttpResponse&& response);

// Whether `url` may carry the login token: after trimming, "https://", a non-empty authority
// without "@", and a host (before any ":", trailing dots dropped, ASCII letters lowered) that is
// one of the five service hosts.
bool token_bearing_url_allowed(std::string_view url);

// The body of an answer as text: "" when it was over 10,485,760 bytes or broke off, else UTF-8
// with each invalid sequence replaced by U+FFFD.
std::string response_text(const platform::HttpResponse& response);
// The same, the body taken from `response`: a valid body is handed on, not copied.
std::string response_text(platform::HttpResponse&& response);

// Appends the two headers that carry the login token: Authorization, then Cookie.
void add_token_headers(platform::HttpRequest& request, const std::string& token);

// What sending a request came to: the exchange's outcome, or the refusal that kept it from going out.
using SentOutcome = Result<platform::HttpOutcome>;
// Runs once with what a request came to: at once, on the starting thread, for a refusal; else on
// the loop's thread, where it must not block. The request, its body included, is released before.
using SentCompletion = UniqueFunction<void(SentOutcome sent)>;

// Starts a request that carries `token` (its headers already added) on `loop`, to an allowed URL
// only, and only a well-formed token; redirects are followed here, at most `max_redirects`, each
// target allowed and https, else that redirect answer is the outcome; the request's total
// time-out covers every hop. Refusals: the texts above.
void start_with_token(platform::HttpLoop& loop, platform::HttpRequest request, const std::string& token,
                      long max_redirects, SentCompletion done);
// The same on the program's loop, waiting for the outcome.
SentOutcome send_with_token(platform::HttpRequest request, const std::string& token, long max_redirects);

// Starts one request of the page on `loop`: `method` in any case (GET, POST, PUT, DELETE), `url`
// as given, an optional token (empty is none) and an optional body (sent with Content-Type
// application/json). Refusals: "Unsupported HTTP method: {}" and the token texts above.
// `body_observer` is told of the body of the answer that ends the request as it arrives (see
// platform::HttpRequest::body_observer).
void start_corventis_http_request(platform::HttpLoop& loop, std::string_view method, const std::string& url,
                                  const std::optional<std::string>& token, std::optional<std::string> body,
                                  SentCompletion done,
                                  std::function<void(const platform::HttpRequest::BodyProgress&)> body_observer = {});
// The page's answer for what its request came to: the record, or "Request failed: {}" with the
// client's description when no HTTP answer came, or the refusal's text.
Result<CorventisHttpResponse> corventis_http_response(SentOutcome sent);
// Both of the above on the program's loop, waiting for the answer.
Result<CorventisHttpResponse> corventis_http_request(std::string_view method, const std::string& url,
                                                     const std::optional<std::string>& token,
                                                     const std::optional<std::string>& body);

}  // namespace trevalune::cli

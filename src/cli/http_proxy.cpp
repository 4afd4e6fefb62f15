/*
 * Sends HTTP requests on a curl-backed loop and turns what comes back into text and JSON. A
 * request with a token passes the URL and token checks, then circles between send_hop and
 * after_hop, one exchange per redirect, while a single TokenHops object carries the deadline, the
 * redirect count and the completion along. A request without a token goes to the loop once and
 * leaves redirects to libcurl. The blocking variants wrap the starting ones in wait_for, and
 * corventis_http_response turns the outcome of either kind into the final record.
 */
#include "cli/http_proxy.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

#include "support/service_hosts.h"
#include "support/unicode.h"
#include "support/url_text.h"

namespace trevalune::cli {
namespace {

using Clock = std::chrono::steady_clock;

// A fully qualified name may end in a dot, which the exact comparison below would not match, so
// dots at the end go first. A host made of dots alone becomes empty and is refused. Whole names
// are compared: a subdomain passes only when it is listed itself.
bool is_service_host(std::string_view host) {
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return false;
    const std::string lowered = to_lower_ascii(host);
    return std::find(kServiceHosts.begin(), kServiceHosts.end(), lowered) != kServiceHosts.end();
}

// The same URL as libcurl reads it: https, no user information, a service host. This closes the
// gaps between the text rule and the parser that actually picks the host to contact.
bool client_reads_allowed(const std::string& url) {
    const auto parsed = platform::parse_url_as_client(url);
    return parsed && parsed->scheme == "https" && !parsed->has_user_info && is_service_host(parsed->host);
}

// The token is pasted into header lines and a cookie pair, where a line feed would end the header
// and a semicolon the cookie value. An empty token passes, so a caller for whom empty means no
// token has to test for that first.
bool token_is_well_formed(std::string_view token) {
    for (std::size_t i = 0; i < token.size(); ++i) {
        const auto byte = static_cast<unsigned char>(token[i]);
        if (byte < 0x20 || byte == 0x7F || byte == ';' || byte == ',') return false;
        // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
        if (byte == 0xC2 && i + 1 < token.size()) {
            const auto next = static_cast<unsigned char>(token[i + 1]);
            // U+0085, stored as C2 85, is refused here, while U+00A9, stored as C2 A9, goes on.
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

// Other 3xx codes, such as 304, do not count as redirects and reach the caller as ordinary
// answers.
bool is_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

void add_token_headers(platform::HttpRequest& request, const std::string& token) {
    request.headers.emplace_back("Authorization", "Bearer " + token);
    request.headers.emplace_back("Cookie", "corventis-auth-token=" + token);
}

Json to_json(const CorventisHttpResponse& response) {
    return Json{{"ok", response.ok}, {"status", response.status}, {"body", response.body}};
}

Json to_json(CorventisHttpResponse&& response) {
    Json json{{"ok", response.ok}, {"status", response.status}, {"body", nullptr}};
    // The null placed above is replaced by the moved text, which leaves the body of `response`
    // moved from.
    json["body"] = std::move(response.body);
    return json;
}

bool token_bearing_url_allowed(std::string_view url) {
    if (!is_valid_utf8(url)) return false;
    const auto authority = https_authority(url);
    // Without a colon, find returns npos and substr keeps the whole authority; with one, as in
    // "host:8443", only "host" is compared.
    return authority && is_service_host(authority->substr(0, authority->find(':')));
}

std::string response_text(const platform::HttpResponse& response) {
    if (response.body_over_limit || response.body_failed) return "";
    return utf8_lossy(response.body);
}

std::string response_text(platform::HttpResponse&& response) {
    if (response.body_over_limit || response.body_failed) return "";
    return utf8_lossy_taken(std::move(response.body));
}

namespace {

// One request with a token on its way through its redirects.
struct TokenHops {
    // Not owned: the loop has to outlive the exchange, since each further hop is started on it.
    platform::HttpLoop* loop = nullptr;
    Clock::time_point deadline;
    // Redirects followed so far, not requests sent: it is still 0 while the first request runs.
    long hops = 0;
    long max_redirects = 0;
    SentCompletion done;
};

// The request is let go before the completion hears of the end.
void end_hops(std::unique_ptr<TokenHops> hops, platform::HttpRequest request, SentOutcome sent) {
    { const platform::HttpRequest released = std::move(request); }
    hops->done(std::move(sent));
}

void after_hop(std::unique_ptr<TokenHops> hops, platform::HttpOutcome outcome, platform::HttpRequest request);

void send_hop(std::unique_ptr<TokenHops> hops, platform::HttpRequest request) {
    // Each hop gets only what is left of the shared deadline: with 120 seconds in total and 50
    // already spent, the next one gets 70. The cast cuts fractions off, so less than a millisecond
    // left counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(hops->deadline - Clock::now());
    if (left.count() <= 0)
        return end_hops(std::move(hops), std::move(request),
                        platform::HttpOutcome(platform::HttpFailure{curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)}));
    request.total_timeout = left;
    // Read out before `hops` moves into the closure, which leaves the local pointer null.
    platform::HttpLoop& loop = *hops->loop;
    loop.start(std::move(request),
               [hops = std::move(hops)](platform::HttpOutcome outcome, platform::HttpRequest sent) mutable {
                   after_hop(std::move(hops), std::move(outcome), std::move(sent));
               });
}

void after_hop(std::unique_ptr<TokenHops> hops, platform::HttpOutcome outcome, platform::HttpRequest request) {
    if (!outcome.answered()) return end_hops(std::move(hops), std::move(request), std::move(outcome));
    const platform::HttpResponse& answer = outcome.response();
    // A hop the token may not take ends here, with the redirect answer as the result.
    if (!is_redirect(answer.status) || answer.redirect_url.empty() || !token_bearing_url_allowed(answer.redirect_url) ||
        !client_reads_allowed(answer.redirect_url))
        return end_hops(std::move(hops), std::move(request), std::move(outcome));
    // The limit is tested after the target, so a redirect that may not be followed still comes
    // back as an answer. With a limit of 5, five redirects are followed and a sixth allowed one
    // becomes a failure.
    if (hops->hops == hops->max_redirects)
        return end_hops(std::move(hops), std::move(request),
                        platform::HttpOutcome(platform::HttpFailure{curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)}));
    ++hops->hops;
    // The method changes as libcurl changes it when it follows: 303 turns into a GET, and so does
    // a POST answered with 301 or 302; 307 and 308 keep method and body.
    if (answer.status == 303 || ((answer.status == 301 || answer.status == 302) && request.method == "POST")) {
        request.method = "GET";
        request.body.reset();
        // The header described the body just dropped. The token headers stay, so the next hop is
        // authorised like the first.
        std::erase_if(request.headers, [](const auto& header) { return header.first == "Content-Type"; });
    }
    // `answer` refers into `outcome`, so `outcome` must not be moved from before this copy is
    // made.
    request.url = answer.redirect_url;
    send_hop(std::move(hops), std::move(request));
}

// Runs `start` with a completion and waits for what it reports.
template <typename Value, typename Start>
Value wait_for(Start&& start) {
    // Must not be called on the loop's own thread for a request that goes out: the completion runs
    // there, and the wait would block it. `Value` has to be constructible from an HttpOutcome for
    // the fallback below.
    std::promise<Value> promise;
    std::future<Value> future = promise.get_future();
    // The closure owns the promise. If it is destroyed without being called, the promise breaks
    // and get() throws the future_error caught below; keeping the promise out here would leave the
    // wait hanging instead.
    start(UniqueFunction<void(Value)>(
        [promise = std::move(promise)](Value value) mutable { promise.set_value(std::move(value)); }));
    try {
        return future.get();
    } catch (const std::future_error&) {
        // The loop stopped (the program is ending) with the exchange still under way.
        return platform::HttpOutcome(platform::HttpFailure{curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK)});
    }
}

}  // namespace

void start_with_token(platform::HttpLoop& loop, platform::HttpRequest request, const std::string& token,
                      long max_redirects, SentCompletion done) {
    // Both readings of the URL have to agree before anything is sent, and after_hop applies the
    // same pair to each redirect target.
    if (!token_bearing_url_allowed(request.url) || !client_reads_allowed(request.url))
        return done(Error::of(std::string(kRefusedTokenHostText)));
    if (!token_is_well_formed(token)) return done(Error::of(std::string(kMalformedTokenText)));
    // libcurl must not follow by itself, or a redirect would carry the token to a host that
    // after_hop never checked.
    request.follow_redirects = 0;
    // Fixed once, before the first hop, because send_hop overwrites total_timeout with the time
    // remaining.
    const auto deadline = Clock::now() + request.total_timeout;
    send_hop(std::make_unique<TokenHops>(TokenHops{&loop, deadline, 0, max_redirects, std::move(done)}),
             std::move(request));
}

SentOutcome send_with_token(platform::HttpRequest request, const std::string& token, long max_redirects) {
    // Capturing by reference works because wait_for calls this lambda before it returns, while the
    // arguments are still alive.
    return wait_for<SentOutcome>([&](SentCompletion done) {
        start_with_token(platform::HttpLoop::process_loop(), std::move(request), token, max_redirects, std::move(done));
    });
}

void start_corventis_http_request(platform::HttpLoop& loop, std::string_view method, const std::string& url,
                                  const std::optional<std::string>& token, std::optional<std::string> body,
                                  SentCompletion done,
                                  std::function<void(const platform::HttpRequest::BodyProgress&)> body_observer) {
    platform::HttpRequest request;
    // Upper-casing comes first, so "get" is accepted as GET; the comparisons here and in after_hop
    // are case-sensitive.
    request.method = to_upper_full(method);
    if (request.method != "GET" && request.method != "POST" && request.method != "PUT" && request.method != "DELETE")
        return done(Error::of("Unsupported HTTP method: " + shortened_for_message(request.method)));
    request.url = url;
    request.protocols = platform::HttpRequest::Protocols::http_and_https;
    request.total_timeout = std::chrono::seconds(120);
    request.connect_timeout = std::chrono::seconds(30);
    request.body_limit = kResponseTextLimit;
    request.over_limit = platform::HttpRequest::OverLimit::drain;
    request.headers.emplace_back("Accept", "application/json");
    request.body_observer = std::move(body_observer);
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = std::move(body);
    }

    // The headers go in before the token is checked, but start_with_token refuses a bad one before
    // the request reaches the loop. An empty token falls through to the plain path, without token
    // headers.
    if (token && !token->empty()) {
        add_token_headers(request, *token);
        return start_with_token(loop, std::move(request), *token, kMaxRedirects, std::move(done));
    }
    request.follow_redirects = kMaxRedirects;
    loop.start(std::move(request),
               [done = std::move(done)](platform::HttpOutcome outcome, platform::HttpRequest sent) mutable {
                   { const platform::HttpRequest released = std::move(sent); }
                   done(std::move(outcome));
               });
}

Result<CorventisHttpResponse> corventis_http_response(SentOutcome sent) {
    // A refusal returns from here with its own text, without the "Request failed" prefix used for
    // a transport failure.
    TRY_ASSIGN(platform::HttpOutcome outcome, std::move(sent));
    // libcurl's text can quote the host or another part of the URL.
    if (!outcome.answered()) return Error::of("Request failed: " + shortened_for_message(outcome.failure_text()));
    platform::HttpResponse answer = std::move(outcome).response();
    const std::uint16_t status = answer.status;
    // One check of the text when it is whole; only a text that is not UTF-8 is read again.
    const bool as_received = !answer.body_over_limit && !answer.body_failed && is_valid_utf8(answer.body);
    std::string text = as_received ? std::move(answer.body) : response_text(std::move(answer));
    // An error status is still a successful Result: a 404, or a redirect that was not followed,
    // gives a record with ok false. A 200 whose body went over the limit has ok true, an empty
    // text and body_as_received false.
    return CorventisHttpResponse{status >= 200 && status <= 299, status, std::move(text), as_received};
}

Result<CorventisHttpResponse> corventis_http_request(std::string_view method, const std::string& url,
                                                     const std::optional<std::string>& token,
                                                     const std::optional<std::string>& body) {
    // `body` is copied into the request, so the caller's text stays intact.
    SentOutcome sent = wait_for<SentOutcome>([&](SentCompletion done) {
        start_corventis_http_request(platform::HttpLoop::process_loop(), method, url, token, body, std::move(done));
    });
    return corventis_http_response(std::move(sent));
}

}  // namespace trevalune::cli

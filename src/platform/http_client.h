#pragma once
// The one HTTP(S) client of the program, over libcurl: one blocking exchange per call, a fresh
// handle each time (no connection, cookie or session survives a call), time-outs for the whole
// exchange, the protocols allowed named per request (libcurl would otherwise also read file: and
// others), and a body limit that counts the bytes on the wire (no content encodings are asked
// for, so nothing is decompressed behind the limit's back).
//
// Any thread; calls share nothing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trevalune::platform {

struct HttpRequest {
    std::string method = "GET";                                // upper case; sent as given
    std::string url;                                           // sent exactly as given
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::optional<std::string> body;                           // sent with any method when present

    enum class Protocols { http_and_https, https_only };
    Protocols protocols = Protocols::https_only;

    std::chrono::milliseconds total_timeout{120'000};
    std::optional<std::chrono::milliseconds> connect_timeout;  // libcurl's default when absent

    // 0: a redirect answer is the answer. Otherwise libcurl follows at most this many, over the
    // allowed protocols only.
    long follow_redirects = 0;

    // At most this many body bytes are kept. Past it the answer is marked `body_over_limit` and
    // either the rest is read and dropped (the exchange still ends normally) or the transfer stops
    // there, as `over_limit` says.
    std::size_t body_limit = 10'485'760;
    enum class OverLimit { drain, stop };
    OverLimit over_limit = OverLimit::drain;

    // An answer with a status of 400 or above counts as a failure of the exchange.
    bool fail_on_error_status = false;
};

struct HttpResponse {
    std::uint16_t status = 0;
    std::string body;  // the first `body_limit` bytes at most
    bool body_over_limit = false;
    bool body_failed = false;  // reading the body broke off; `failure_text` says why
    std::string failure_text;
    std::string redirect_url;  // the absolute target of a 3xx answer's Location, when any
};

struct HttpFailure {
    std::string text;  // libcurl's description of what went wrong
};

// Either an HTTP answer (any status, unless `fail_on_error_status`) or the failure of the exchange
// before an answer arrived.
class HttpOutcome {
public:
    HttpOutcome(HttpResponse response) : m_response(std::move(response)) {}
    HttpOutcome(HttpFailure failure) : m_failure(std::move(failure)) {}

    bool answered() const { return m_response.has_value(); }
    const HttpResponse& response() const& { return *m_response; }
    HttpResponse&& response() && { return std::move(*m_response); }
    const std::string& failure_text() const { return m_failure.text; }

private:
    std::optional<HttpResponse> m_response;
    HttpFailure m_failure;
};

HttpOutcome send_http_request(const HttpRequest& request);

// The parts of a URL as libcurl reads it, so a check looks at the host libcurl will contact.
struct ParsedUrl {
    std::string scheme;  // lower case
    std::string host;
    std::optional<std::string> port;
    bool has_user_info = false;
};
std::optional<ParsedUrl> parse_url_as_client(const std::string& url);

}  // namespace trevalune::platform

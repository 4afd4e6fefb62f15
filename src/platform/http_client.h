#pragma once
// The one HTTP(S) client of the program, over libcurl: a fresh handle for every exchange (no connection, cookie or
// session survives a call), time-outs for the whole exchange, the protocols allowed named per request (libcurl would
// otherwise also read file: and others), and a body limit that counts the bytes on the wire (no content encodings are
// asked for, so nothing is decompressed behind the limit's back). An exchange is either one blocking call
// (send_http_request) or one of many run side by side on the thread of an HttpLoop; both set the exchange up and read
// its answer the same way.
//
// Any thread; exchanges share nothing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/unique_function.h"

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

    // What of an answer's body has come so far, as it comes.
    struct BodyProgress {
        std::uint16_t status = 0;
        std::optional<std::uint64_t> announced;  // the answer's Content-Length, when it gave one
        std::string_view body;                   // kept so far; each view extends the one before
    };
    // Told on the thread that runs the exchange, after each piece of the body kept, for an answer
    // that is not a redirect (3xx: libcurl drops the body of one it follows, and a caller that
    // follows one itself sends a new request); never past the body limit. It must not block.
    std::function<void(const BodyProgress& progress)> body_observer;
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

// The failure of a request that cannot go out as given: a URL or header holding a NUL byte would
// be cut short there, and the cut request is not what the caller asked for.
inline constexpr const char* kNulInRequestText = "URL or header holds a NUL character";

// Blocks the calling thread for the whole exchange.
HttpOutcome send_http_request(const HttpRequest& request);

// Exchanges that wait on the network without holding a thread each: one thread of its own drives
// all of them through libcurl's multi interface, woken only by their sockets and their timers, so
// any number of requests to a host that never answers cost no worker and delay no other exchange. Each exchange keeps
// every limit of its request (time-outs, redirects, protocols, body limit).
class HttpLoop {
public:
    // Runs once on the loop's thread with the outcome and the request handed back, so a caller
    // that follows a redirect itself sends it on without copying its body. It must not block.
    using Completion = UniqueFunction<void(HttpOutcome outcome, HttpRequest request)>;

    HttpLoop();   // starts the loop's thread; throws std::system_error when it cannot
    ~HttpLoop();  // stop()
    HttpLoop(const HttpLoop&) = delete;
    HttpLoop& operator=(const HttpLoop&) = delete;

    // Ends the thread and joins it. Exchanges still pending, and any started later, are dropped
    // without their completions being called: only the end of the program, or of a test, stops a
    // loop. Any thread but the loop's own.
    void stop();

    // Any thread; never blocks. Starts the exchange of `request`; `done` follows on the loop's thread.
    void start(HttpRequest request, Completion done);

    // Exchanges started and not yet completed. Any thread.
    std::size_t pending() const;

    // The loop of the running program: started on first use, stopped (joined) at exit before the
    // TLS library's own clean-up runs, and never destroyed.
    static HttpLoop& process_loop();

private:
    struct Shared;
    void run();

    std::unique_ptr<Shared> m_shared;
    std::thread m_thread;
};

// The parts of a URL as libcurl reads it, so a check looks at the host libcurl will contact.
struct ParsedUrl {
    std::string scheme;  // lower case
    std::string host;
    std::optional<std::string> port;
    bool has_user_info = false;
};
std::optional<ParsedUrl> parse_url_as_client(const std::string& url);

}  // namespace trevalune::platform

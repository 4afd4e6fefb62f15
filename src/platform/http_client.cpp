#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/build_profile.h"
#include "platform/event_poll.h"

namespace trevalune::platform {
namespace {

void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlDeleter>;

// What the callbacks see of one exchange.
struct Exchange {
    const HttpRequest* request = nullptr;
    CURL* handle = nullptr;
    std::string body;
    bool body_sized = false;
    bool over_limit = false;
    bool stopped_at_limit = false;
    bool body_begun = false;
    long block_status = 0;  // status line of the header block being read
    std::optional<std::uint64_t> announced;
};

void tell_body_observer(const Exchange& exchange) {
    const auto& observer = exchange.request->body_observer;
    if (!observer || (exchange.block_status >= 300 && exchange.block_status < 400)) return;
    observer(HttpRequest::BodyProgress{static_cast<std::uint16_t>(exchange.block_status), exchange.announced,
                                       exchange.body});
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    exchange.body_begun = true;
    const std::size_t limit = exchange.request->body_limit;
    if (!exchange.body_sized) {
        // One buffer of the announced length, never past the limit: a large body grown by appends
        // would be copied at each doubling and peak well above its own size.
        exchange.body_sized = true;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(exchange.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced >= 0) {
            exchange.announced = static_cast<std::uint64_t>(announced);
            exchange.body.reserve(std::min(static_cast<std::size_t>(announced), limit));
        }
    }
    const std::size_t room = limit > exchange.body.size() ? limit - exchange.body.size() : 0;
    if (length > room) {
        exchange.over_limit = true;
        exchange.body.append(data, room);
        if (exchange.request->over_limit == HttpRequest::OverLimit::stop) {
            exchange.stopped_at_limit = true;
            return 0;  // ends the transfer
        }
        return length;
    }
    exchange.body.append(data, length);
    tell_body_observer(exchange);
    return length;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        const std::size_t blank = line.find(' ');
        exchange.block_status =
            blank == std::string_view::npos ? 0 : std::atol(std::string(line.substr(blank + 1, 3)).c_str());
    } else if (line == "\r\n" || line == "\n") {
        // The end of a final answer's header block: from here a failure is one of reading the body.
        const bool followed =
            exchange.request->follow_redirects > 0 && exchange.block_status >= 300 && exchange.block_status < 400;
        if (exchange.block_status >= 200 && !followed) exchange.body_begun = true;
    }
    return size * count;
}

std::string failure_text(CURLcode code, const char* buffer) {
    if (buffer && *buffer) {
        std::string text(buffer);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (!text.empty()) return text;
    }
    return curl_easy_strerror(code);
}

// One exchange's libcurl handle and everything its options point at; it stays where it was made
// until the exchange is over.
struct Transfer {
    explicit Transfer(const HttpRequest& request) { exchange.request = &request; }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CurlHandle curl;
    CurlList headers;
    CurlList connect_to;
    Exchange exchange;
    char error_buffer[CURL_ERROR_SIZE] = {};
};

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Sets up the handle of `transfer` for its request; the failure when it cannot go out at all.
std::optional<HttpFailure> prepare(Transfer& transfer) {
    const HttpRequest& request = *transfer.exchange.request;
    if (holds_nul(request.url) || holds_nul(request.method)) return HttpFailure{kNulInRequestText};
    for (const auto& [name, value] : request.headers)
        if (holds_nul(name) || holds_nul(value)) return HttpFailure{kNulInRequestText};
    ensure_curl_initialised();
    transfer.curl.reset(curl_easy_init());
    if (!transfer.curl) return HttpFailure{curl_easy_strerror(CURLE_FAILED_INIT)};
    CURL* h = transfer.curl.get();
    transfer.exchange.handle = h;

    const char* protocols = request.protocols == HttpRequest::Protocols::https_only ? "https" : "http,https";
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transfer.error_buffer);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Exchanges on one loop share its caches: nothing of one (connection, TLS session, looked-up
    // name) may serve another.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, request.follow_redirects);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
    if (request.connect_timeout)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, request.fail_on_error_status ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer.exchange);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer.exchange);

    // The method: libcurl's own GET and POST where they fit (so a followed redirect changes a POST
    // the way libcurl does), a custom verb otherwise.
    const bool has_body = request.body.has_value();
    if (has_body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const auto append = [](CurlList& list, const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown) {
            (void)list.release();
            list.reset(grown);
        }
        return grown != nullptr;
    };
    for (const auto& [name, value] : request.headers)
        if (!append(transfer.headers, (name + ": ").append(value)))
            return HttpFailure{curl_easy_strerror(CURLE_OUT_OF_MEMORY)};
    // No "Expect: 100-continue" pause before a body, and no form Content-Type that the caller did
    // not ask for.
    append(transfer.headers, "Expect:");
    bool has_content_type = false;
    for (const auto& header : request.headers)
        if (curl_strequal(header.first.c_str(), "Content-Type")) has_content_type = true;
    if (has_body && !has_content_type) append(transfer.headers, "Content-Type:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, transfer.headers.get());

    if (const auto switches = network_test_switches()) {
        if (!switches->ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, switches->ca_file.c_str());
        for (const std::string& entry : switches->connect_to) append(transfer.connect_to, entry);
        curl_easy_setopt(h, CURLOPT_CONNECT_TO, transfer.connect_to.get());
    }
    return std::nullopt;
}

// The outcome of a finished transfer, `code` being what libcurl ended it with.
HttpOutcome conclude(Transfer& transfer, CURLcode code) {
    CURL* h = transfer.curl.get();
    Exchange& exchange = transfer.exchange;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const bool answered = code == CURLE_OK || exchange.stopped_at_limit ||
                          (exchange.body_begun && status > 0 && code != CURLE_HTTP_RETURNED_ERROR);
    if (!answered) return HttpFailure{failure_text(code, transfer.error_buffer)};

    HttpResponse response;
    response.status = static_cast<std::uint16_t>(status);
    response.body = std::move(exchange.body);
    response.body_over_limit = exchange.over_limit;
    if (code != CURLE_OK && !exchange.stopped_at_limit) {
        response.body_failed = true;
        response.failure_text = failure_text(code, transfer.error_buffer);
    }
    char* redirect = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        response.redirect_url = redirect;
    return response;
}

struct CurlMultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

}  // namespace

HttpOutcome send_http_request(const HttpRequest& request) {
    Transfer transfer(request);
    if (auto refused = prepare(transfer)) return std::move(*refused);
    return conclude(transfer, curl_easy_perform(transfer.curl.get()));
}

// One exchange of the loop: its request, owned here, and the transfer that points into it.
struct LoopExchange {
    HttpRequest request;
    HttpLoop::Completion done;
    std::unique_ptr<Transfer> transfer;
};

struct HttpLoop::Shared {
    Shared(EventPoll opened_poll, WakeSignal opened_wake)
        : poll(std::move(opened_poll)), wake(std::move(opened_wake)) {}

    std::unique_ptr<CURLM, CurlMultiDeleter> multi;
    EventPoll poll;   // the transfers' sockets and `wake`; used on the loop's thread only
    WakeSignal wake;  // raised by start() and stop()
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<LoopExchange>> arriving;  // started, not yet on the loop's thread
    bool stopping = false;
    std::atomic<std::size_t> pending{0};
};

namespace {

template <typename T>
T opened_or_throw(Result<T> opened) {
    if (!opened) throw std::system_error(std::make_error_code(std::errc::io_error), opened.error_text());
    return std::move(opened).value();
}

// What libcurl's socket and timer callbacks tell the loop: the sockets go straight to the poll,
// the one timer libcurl keeps for all its transfers is kept here, and a transfer whose socket
// the poll refused is set aside to be ended by the loop (no handle may leave the multi handle
// inside a callback).
struct SocketEvents {
    EventPoll* poll = nullptr;
    std::optional<std::chrono::steady_clock::time_point> timer;
    std::vector<std::pair<CURL*, std::string>> refused;

    static int on_socket(CURL* easy, curl_socket_t socket, int what, void* user, void*) {
        auto& events = *static_cast<SocketEvents*>(user);
        if (what == CURL_POLL_REMOVE) {
            // libcurl closes the socket right after, which takes it out of the poll in any case.
            (void)events.poll->forget(socket);
            return 0;
        }
        const Result<void> watched = events.poll->watch(
            socket, {.readable = (what & CURL_POLL_IN) != 0, .writable = (what & CURL_POLL_OUT) != 0});
        if (!watched && easy) events.refused.emplace_back(easy, watched.error_text());
        return 0;
    }

    static int on_timer(CURLM*, long timeout_ms, void* user) {
        auto& events = *static_cast<SocketEvents*>(user);
        if (timeout_ms < 0)
            events.timer.reset();
        else
            events.timer = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        return 0;
    }

    // How long the poll may wait before libcurl's timer is due, rounded up so a wait never ends
    // just before it.
    std::optional<std::chrono::milliseconds> wait_limit() const {
        if (!timer) return std::nullopt;
        const auto left = *timer - std::chrono::steady_clock::now();
        return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(left));
    }
    bool timer_due() const { return timer && *timer <= std::chrono::steady_clock::now(); }
};

}  // namespace

HttpLoop::HttpLoop()
    : m_shared(std::make_unique<Shared>(opened_or_throw(EventPoll::open()), opened_or_throw(WakeSignal::open()))) {
    ensure_curl_initialised();
    m_shared->multi.reset(curl_multi_init());
    if (!m_shared->multi) throw std::system_error(std::make_error_code(std::errc::not_enough_memory));
    if (const Result<void> watched = m_shared->poll.watch(m_shared->wake.fd(), {.readable = true}); !watched)
        throw std::system_error(std::make_error_code(std::errc::io_error), watched.error_text());
    m_thread = std::thread([this] { run(); });
}

HttpLoop::~HttpLoop() { stop(); }

void HttpLoop::stop() {
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->stopping) return;
        m_shared->stopping = true;
    }
    m_shared->wake.raise();
    m_thread.join();
}

void HttpLoop::start(HttpRequest request, Completion done) {
    auto exchange = std::make_unique<LoopExchange>(LoopExchange{std::move(request), std::move(done), nullptr});
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->stopping) return;  // the program is ending: nothing will answer
        m_shared->pending.fetch_add(1);
        m_shared->arriving.push_back(std::move(exchange));
    }
    m_shared->wake.raise();
}

std::size_t HttpLoop::pending() const { return m_shared->pending.load(); }

HttpLoop& HttpLoop::process_loop() {
    // Stopped at exit, not destroyed: a worker still running then may yet call start(), which must
    // find a living object. The stop is registered after libcurl's global set-up (the constructor's
    // first call), so it runs before the clean-up the TLS library registered there, and no
    // exchange is under way while that clean-up runs.
    static HttpLoop* const loop = [] {
        auto* made = new HttpLoop();
        std::atexit([] { process_loop().stop(); });
        return made;
    }();
    return *loop;
}

// Driven by socket events: a wake-up costs the sockets that moved and the timers that fell due,
// whatever the number of transfers idling on a host that never answers.
void HttpLoop::run() {
    CURLM* multi = m_shared->multi.get();
    SocketEvents events;
    events.poll = &m_shared->poll;
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &SocketEvents::on_socket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, &events);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &SocketEvents::on_timer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, &events);

    std::unordered_map<CURL*, std::unique_ptr<LoopExchange>> running;
    const auto complete = [&](std::unique_ptr<LoopExchange> exchange, HttpOutcome outcome) {
        exchange->transfer.reset();
        Completion done = std::move(exchange->done);
        HttpRequest request = std::move(exchange->request);
        exchange.reset();
        m_shared->pending.fetch_sub(1);
        // A completion that throws must not end the loop for every other exchange.
        try {
            done(std::move(outcome), std::move(request));
        } catch (...) {}
    };
    // Takes the exchange of `easy` off the loop; null when it was already ended (and `easy` with it).
    const auto take = [&](CURL* easy) -> std::unique_ptr<LoopExchange> {
        auto found = running.find(easy);
        if (found == running.end()) return nullptr;
        std::unique_ptr<LoopExchange> exchange = std::move(found->second);
        running.erase(found);
        curl_multi_remove_handle(multi, easy);
        return exchange;
    };
    // Ends what libcurl finished, and what the poll could not watch, each once.
    const auto finish_ended = [&] {
        for (auto& [easy, text] : std::exchange(events.refused, {}))
            if (auto exchange = take(easy)) complete(std::move(exchange), HttpFailure{std::move(text)});
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            const CURLcode code = message->data.result;
            auto exchange = take(message->easy_handle);
            if (!exchange) continue;
            HttpOutcome outcome = conclude(*exchange->transfer, code);
            complete(std::move(exchange), std::move(outcome));
        }
    };

    int still_running = 0;
    for (;;) {
        std::vector<std::unique_ptr<LoopExchange>> arrived;
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->stopping) break;
            arrived.swap(m_shared->arriving);
        }
        // An added handle sets libcurl's timer to now, so the wait below does not hold it up.
        for (auto& exchange : arrived) {
            exchange->transfer = std::make_unique<Transfer>(exchange->request);
            if (auto refused = prepare(*exchange->transfer)) {
                complete(std::move(exchange), std::move(*refused));
                continue;
            }
            CURL* key = exchange->transfer->curl.get();
            if (const CURLMcode added = curl_multi_add_handle(multi, key); added != CURLM_OK) {
                complete(std::move(exchange), HttpFailure{curl_multi_strerror(added)});
                continue;
            }
            running.emplace(key, std::move(exchange));
        }

        // Only a descriptor of the poll's own gone bad fails a wait; libcurl's timer still runs then.
        Result<std::vector<EventPoll::Ready>> ready = m_shared->poll.wait(events.wait_limit());
        if (ready) {
            for (const EventPoll::Ready& socket : *ready) {
                if (socket.fd == m_shared->wake.fd()) {
                    m_shared->wake.clear();
                    continue;
                }
                const int mask = (socket.readable ? CURL_CSELECT_IN : 0) | (socket.writable ? CURL_CSELECT_OUT : 0) |
                                 (socket.failed ? CURL_CSELECT_ERR : 0);
                curl_multi_socket_action(multi, socket.fd, mask, &still_running);
            }
        }
        if (events.timer_due()) curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &still_running);
        finish_ended();
    }
    for (auto& [easy, exchange] : running) curl_multi_remove_handle(multi, easy);
    // The callbacks point at this frame.
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, nullptr);
}

std::optional<ParsedUrl> parse_url_as_client(const std::string& url) {
    CurlUrl handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    const auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
        std::string text(value);
        curl_free(value);
        return text;
    };
    ParsedUrl parsed;
    parsed.scheme = part(CURLUPART_SCHEME).value_or("");
    for (char& c : parsed.scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    parsed.host = part(CURLUPART_HOST).value_or("");
    parsed.port = part(CURLUPART_PORT);
    parsed.has_user_info =
        part(CURLUPART_USER).has_value() || part(CURLUPART_PASSWORD).has_value() || part(CURLUPART_OPTIONS).has_value();
    return parsed;
}

}  // namespace trevalune::platform

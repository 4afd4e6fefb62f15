#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/build_profile.h"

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
};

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
            announced > 0)
            exchange.body.reserve(std::min(static_cast<std::size_t>(announced), limit));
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

}  // namespace

HttpOutcome send_http_request(const HttpRequest& request) {
    ensure_curl_initialised();
    CurlHandle curl(curl_easy_init());
    if (!curl) return HttpFailure{curl_easy_strerror(CURLE_FAILED_INIT)};
    CURL* h = curl.get();

    Exchange exchange;
    exchange.request = &request;
    exchange.handle = h;
    char error_buffer[CURL_ERROR_SIZE] = {};

    const char* protocols = request.protocols == HttpRequest::Protocols::https_only ? "https" : "http,https";
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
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
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);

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

    CurlList headers;
    const auto add_header = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown) {
            (void)headers.release();
            headers.reset(grown);
        }
        return grown != nullptr;
    };
    for (const auto& [name, value] : request.headers)
        if (!add_header(name + ": " + value)) return HttpFailure{curl_easy_strerror(CURLE_OUT_OF_MEMORY)};
    // No "Expect: 100-continue" pause before a body, and no form Content-Type that the caller did
    // not ask for.
    add_header("Expect:");
    bool has_content_type = false;
    for (const auto& header : request.headers)
        if (curl_strequal(header.first.c_str(), "Content-Type")) has_content_type = true;
    if (has_body && !has_content_type) add_header("Content-Type:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    CurlList connect_to;
    if (const auto switches = network_test_switches()) {
        if (!switches->ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, switches->ca_file.c_str());
        for (const std::string& entry : switches->connect_to) {
            curl_slist* grown = curl_slist_append(connect_to.get(), entry.c_str());
            if (grown) {
                (void)connect_to.release();
                connect_to.reset(grown);
            }
        }
        curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
    }

    const CURLcode code = curl_easy_perform(h);

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const bool answered = code == CURLE_OK || exchange.stopped_at_limit ||
                          (exchange.body_begun && status > 0 && code != CURLE_HTTP_RETURNED_ERROR);
    if (!answered) return HttpFailure{failure_text(code, error_buffer)};

    HttpResponse response;
    response.status = static_cast<std::uint16_t>(status);
    response.body = std::move(exchange.body);
    response.body_over_limit = exchange.over_limit;
    if (code != CURLE_OK && !exchange.stopped_at_limit) {
        response.body_failed = true;
        response.failure_text = failure_text(code, error_buffer);
    }
    char* redirect = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        response.redirect_url = redirect;
    return response;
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

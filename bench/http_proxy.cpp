// The page's HTTP proxy, corventis_http_proxy, beside a plain libcurl GET of the same URL from the
// same local server (the fake service of tests/fakes/https_service.mjs, through the test build's
// CA file and connect-to switches).
//
// The proxy is taken the way the page takes it, short of WebKit's own message passing: the call's
// text is read at the edge, routed (origin check, then the program's dispatcher), run on the
// worker pool, answered by way of the window thread, and written as the reply text the page
// receives. Both sides use a fresh libcurl handle per request (the proxy keeps no connection),
// so each HTTPS request includes its TLS handshake. The two sides alternate, so a busy machine
// weighs on both alike.
//
// Then a healthy call's latency while 0, 100 and 1,000 proxy calls wait on a local server that
// takes their connections and never answers (the goal: within 1.5 times the latency with none
// pending), and this process's resident memory around one call that carries a 100 MB body.
//
//   build/release/http_proxy_bench [--runs N] [--large-runs N] [--pending-runs N]
//                                  (from the repository root)

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "page_side.h"
#include "test_support/fake_https_process.h"
#include "test_support/scratch_dir.h"
#include "test_support/silent_server.h"

namespace {
using namespace trevalune;
using namespace trevalune::bench;

constexpr std::size_t kLargeBody = 10'485'760;  // the largest body the proxy passes on

struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> token;
    int runs;
};

struct Timings {
    std::vector<double> proxy, plain;
};

std::string proxy_message(int id, const Case& request) {
    Json args{{"method", "GET"}, {"url", request.url}};
    if (request.token) args["token"] = *request.token;
    return to_compact_json(Json{{"id", id}, {"cmd", "corventis_http_proxy"}, {"args", std::move(args)}});
}

// Whether a reply carries a 200 answer whose body is as long as the plain request's.
bool reply_matches(const std::string& reply, std::size_t plain_bytes) {
    const Json parsed = Json::parse(reply, nullptr, false);
    if (parsed.is_discarded() || !parsed.value("ok", false)) return false;
    const Json& value = parsed["value"];
    return value.value("status", 0) == 200 && value.at("body").get_ref<const std::string&>().size() == plain_bytes;
}

// Leaves `count` proxy calls waiting on `hung`, measures the healthy call `runs` times, then lets
// the waiting calls fail and waits for their answers. False when a reply is wrong.
bool healthy_latency_beside_pending(AppHandle& app, testing::FakeShell& shell, PageSide& page,
                                    testing::SilentServer& hung, std::size_t count, int runs) {
    std::size_t answered = 0;
    const std::size_t taken_before = hung.taken();  // the server counts every connection it ever took
    for (std::size_t i = 0; i < count; ++i) {
        CommandCall pending{"corventis_http_proxy", Json{{"method", "GET"}, {"url", hung.url()}},
                            Responder([&](Answer) { ++answered; })};
        invoke_handler(command_table(), app, pending);
    }
    const auto waiting_since = Clock::now();
    while (hung.taken() - taken_before < count && ms_since(waiting_since) < 60'000)
        shell.run_until([] { return false; }, std::chrono::milliseconds(5));
    std::vector<double> latencies;
    const std::string message = proxy_message(1, {"", "http://account.corventis.io/status/200", std::nullopt, 0});
    for (int i = -1; i < runs; ++i) {
        const auto start = Clock::now();
        const std::string reply = page.call(message);
        if (i >= 0) latencies.push_back(ms_since(start));
        if (reply.find("\"status\":200") == std::string::npos) {
            std::fprintf(stderr, "healthy call beside %zu pending: %s\n", count, reply.substr(0, 200).c_str());
            return false;
        }
    }
    const bool all_waiting = answered == 0 && hung.taken() - taken_before == count;
    hung.hang_up();
    shell.run_until([&] { return answered == count; }, std::chrono::seconds(120));
    std::printf("%8zu %9s  %10.3f / %9.3f\n", count, all_waiting ? "yes" : "NO", median(latencies),
                percentile(latencies, 0.95));
    return answered == count;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 300, large_runs = 30, pending_runs = 200;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--large-runs") large_runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--pending-runs") pending_runs = std::max(1, std::atoi(argv[i + 1]));
    }
    // A thousand waiting calls hold both ends of a thousand connections in this one process.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const testing::ScratchDir scratch;
    const testing::ScopedEnv runtime_root("CORVENTIS_TREVALUNE_RUNTIME_ROOT", (scratch / "rt").string());
    const testing::FakeHttpsService fake(scratch / "fake");
    testing::FakeShell shell;
    AppState state{std::nullopt};
    AppHandle app{state, shell};
    PageSide page(app, shell);

    PlainGet plain_base;
    plain_base.ca_file = fake.ca_file();
    plain_base.connect_to = {":443:127.0.0.1:" + std::to_string(fake.https_port()),
                             ":80:127.0.0.1:" + std::to_string(fake.http_port())};
    const std::vector<Case> cases{
        {"small JSON GET, HTTPS", "https://account.corventis.io/echo", std::nullopt, runs},
        {"small JSON GET, HTTPS, token", "https://account.corventis.io/echo", "tok-bench", runs},
        {"small JSON GET, plain HTTP", "http://account.corventis.io/echo", std::nullopt, runs},
        {"10 MiB GET, HTTPS", "https://account.corventis.io/bytes/" + std::to_string(kLargeBody), std::nullopt,
         large_runs},
    };

    std::printf("%-30s %6s  %22s  %22s  %13s\n", "request", "runs", "proxy median / p95 ms", "libcurl median / p95 ms",
                "ratio median");
    int id = 0;
    for (const Case& request : cases) {
        PlainGet plain = plain_base;
        plain.url = request.url;
        // The headers the proxy sends, so both get the same answer.
        plain.headers = {"Accept: application/json"};
        if (request.token)
            plain.headers.insert(plain.headers.end(), {"Authorization: Bearer " + *request.token,
                                                       "Cookie: corventis-auth-token=" + *request.token});
        const std::string message = proxy_message(++id, request);
        Timings timings;
        // One of each first, unmeasured: the first handshake and the pool's first thread.
        for (int i = -1; i < request.runs; ++i) {
            std::string body;
            auto start = Clock::now();
            const long long bytes = plain_libcurl_get(plain, &body);
            const double plain_ms = ms_since(start);
            start = Clock::now();
            const std::string reply = page.call(message);
            const double proxy_ms = ms_since(start);
            if (bytes < 0 || !reply_matches(reply, static_cast<std::size_t>(bytes))) {
                std::fprintf(stderr, "%s: the proxy's reply does not match (%s)\n", request.name,
                             reply.substr(0, 200).c_str());
                return 1;
            }
            if (i < 0) continue;
            timings.plain.push_back(plain_ms);
            timings.proxy.push_back(proxy_ms);
        }
        std::printf("%-30s %6d  %10.3f / %9.3f  %10.3f / %9.3f  %13.2f\n", request.name, request.runs,
                    median(timings.proxy), percentile(timings.proxy, 0.95), median(timings.plain),
                    percentile(timings.plain, 0.95), median(timings.proxy) / median(timings.plain));
    }

    std::printf("\nhealthy plain-HTTP GET beside calls waiting on a host that never answers\n");
    std::printf("%8s %9s  %22s\n", "pending", "all wait", "median / p95 ms");
    {
        testing::SilentServer hung;
        for (const std::size_t count : {std::size_t{0}, std::size_t{100}, std::size_t{1000}})
            if (!healthy_latency_beside_pending(app, shell, page, hung, count, pending_runs)) return 1;
    }

    // The body travels as the page sends it: inside the call's message text.
    constexpr std::size_t kHugeBody = 100'000'000;
    const long start_kib = status_kib("VmRSS");
    reset_peak_memory();
    {
        Json args{{"method", "POST"}, {"url", "http://account.corventis.io/status/200"}};
        args["body"] = std::string(kHugeBody, 'b');
        std::string message =
            to_compact_json(Json{{"id", 1}, {"cmd", "corventis_http_proxy"}, {"args", std::move(args)}});
        args = Json();
        const std::string reply = page.call(message);
        if (reply.find("\"status\":200") == std::string::npos) {
            std::fprintf(stderr, "100 MB body: %s\n", reply.substr(0, 200).c_str());
            return 1;
        }
    }  // the message text, the bench's own copy, goes here
    const long peak_kib = status_kib("VmHWM");
    const long after_kib = status_kib("VmRSS");
    std::printf("\nresident memory around one call with a 100 MB body\n");
    std::printf("%-28s %10.1f MB\n%-28s %10.1f MB\n%-28s %10.1f MB\n", "before", kib_to_mb(start_kib), "peak",
                kib_to_mb(peak_kib), "once answered", kib_to_mb(after_kib));
    return 0;
}

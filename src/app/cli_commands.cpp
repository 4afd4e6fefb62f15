#include "app/cli_commands.h"

#include "app/async_commands.h"
#include "app/bundled_cli_package.h"
#include "cli/bundled_cli.h"
#include "cli/cli_auth.h"
#include "cli/cli_discovery.h"
#include "cli/cli_login.h"
#include "cli/http_proxy.h"
#include "platform/http_client.h"
#include "platform/process_memory.h"
#include "support/service_hosts.h"

namespace trevalune::commands {
namespace {

// A request body from this size up is worth giving the memory back for, as for a burst of traffic
// to the page: glibc keeps the blocks its copies took in its heaps otherwise.
constexpr std::size_t kBodyWorthReturningMemory = 1024 * 1024;

}  // namespace

Result<Json> detect_corventis_cli(AppHandle&, NoArgs) {
    if (auto detected = cli::detect_best_cli()) return Json(std::move(detected->path));
    return Json(nullptr);
}

Result<Json> get_bundled_cli_status(AppHandle&, NoArgs) {
    return cli::to_json(cli::bundled_cli_status(bundled_cli_package_path()));
}

Result<Json> launch_corventis_login(AppHandle&, CliPathArgs args) {
    TRY_ASSIGN(std::string opened, cli::launch_login(args.cli_path));
    return Json(std::move(opened));
}

// Worker pool.
Result<Json> corventis_login(AppHandle&, CorventisLoginArgs args) {
    TRY_ASSIGN(std::string output, cli::login_with_credentials(args.cli_path, args.email, args.password));
    return Json(std::move(output));
}

// Worker pool.
Result<Json> corventis_logout(AppHandle&, CliPathArgs args) {
    TRY_ASSIGN(std::string logged_out, cli::run_logout(args.cli_path));
    return Json(std::move(logged_out));
}

// Worker pool.
Result<Json> install_bundled_cli(AppHandle&, NoArgs) {
    const auto package = bundled_cli_package_path();
    if (!package) return Error::of(std::string(kBundledCliNotFoundText));
    TRY_ASSIGN(std::string installed, cli::install_bundled_cli(*package));
    return Json(std::move(installed));
}

// Worker pool.
Result<Json> run_corventis_update(AppHandle&, CliPathArgs args) {
    TRY_ASSIGN(std::string updated, cli::run_update(args.cli_path));
    return Json(std::move(updated));
}

Result<Json> corventis_auth_token(AppHandle&, NoArgs) { return json_or_null(cli::get_auth_token()); }

// Worker pool.
Result<Json> corventis_auth_status(AppHandle&, CorventisAuthStatusArgs args) {
    return cli::to_json(cli::get_auth_status(args.verify));
}

Json corventis_auth_status_fallback(std::string message) {
    return auth_status_fallback_record(std::move(message), kDefaultAccountApiUrl, kDefaultModelsApiUrl);
}

// Worker pool, then the HTTP loop: the request holds no pool thread while it waits on the network.
// A large body goes on to the page while it arrives, where the page takes it so; the answer says
// whether it was the body after all.
Result<NetworkStart> corventis_http_proxy(AppHandle& app, CorventisHttpProxyArgs args) {
    platform::HttpLoop& loop = app.http_loop ? *app.http_loop : platform::HttpLoop::process_loop();
    return NetworkStart([&loop, decoded = std::move(args)](LaterAnswer later) mutable {
        // Once such a body is answered, the heaps that held its copies give the memory back.
        const bool large_body = decoded.body && decoded.body->size() >= kBodyWorthReturningMemory;
        MemberStream body_stream = later.stream_member("body");
        std::function<void(const platform::HttpRequest::BodyProgress&)> observer;
        if (body_stream.possible())
            observer = [body_stream](const platform::HttpRequest::BodyProgress& progress) mutable {
                body_stream.feed(progress.body, progress.announced);
            };
        cli::start_corventis_http_request(
            loop, decoded.method, decoded.url, decoded.token, std::move(decoded.body),
            [later = std::move(later), large_body, body_stream](cli::SentOutcome sent) mutable {
                std::move(later).finish_on_pool([sent = std::move(sent), large_body,
                                                 body_stream]() mutable -> Result<Json> {
                    Result<Json> answer = [&]() -> Result<Json> {
                        TRY_ASSIGN(cli::CorventisHttpResponse response, cli::corventis_http_response(std::move(sent)));
                        if (response.body_as_received) body_stream.complete();
                        return cli::to_json(std::move(response));
                    }();
                    if (large_body) platform::return_free_memory();
                    return answer;
                });
            },
            std::move(observer));
    });
}

}  // namespace trevalune::commands

/*
 * Runs rows of the real command table end to end, from payload to answer, for the HTTP proxy, CLI
 * detection, install and update, and the account commands. The proxy tests talk to a fake HTTPS
 * service or to a server that takes requests and stays silent until told to hang up. The others
 * use a fixture whose HOME and PATH lie in a scratch directory, so their outcome rests on files
 * they write and on the package beside the test program. Where call() would not do, a test builds
 * its own CommandCall and Responder and runs the shell until the answers are in.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "test_support/app_fixture.h"
#include "test_support/fake_https_service.h"
#include "test_support/files.h"
#include "test_support/poll_until.h"
#include "test_support/silent_server.h"

namespace trevalune {
namespace {
using testing::AppTest;
using testing::ScopedEnv;

using CliCommandsTest = testing::WithFakeHttpsService<AppTest>;

TEST_F(CliCommandsTest, HttpProxyAnswersThroughItsWorkerRow) {
    const Answer answer =
        call("corventis_http_proxy",
             Json{{"method", "get"}, {"url", "https://veltrane.corventis.io/status/500"}, {"token", nullptr}});
    ASSERT_TRUE(answer.resolved) << answer.error;
    // An HTTP error status is still a resolved answer, with ok false and the status beside it; the
    // command rejects when the request is refused, badly formed or fails on the way.
    EXPECT_EQ(to_compact_json(answer.value), R"({"ok":false,"status":500,"body":"status 500"})");

    const Answer refused =
        call("corventis_http_proxy",
             Json{{"method", "GET"}, {"url", "https://elsewhere.test/echo"}, {"token", "s3cr3t"}, {"body", nullptr}});
    // A token may not go to a host outside Corventis, so the call ends in this text and not in an
    // HTTP answer.
    ASSERT_FALSE(refused.resolved);
    EXPECT_EQ(refused.error, "Refusing to send Corventis auth token to a non-Corventis HTTPS host");

    const Answer bad_args = call("corventis_http_proxy", Json{{"method", "GET"}, {"url", 5}});
    ASSERT_FALSE(bad_args.resolved);
    EXPECT_EQ(bad_args.error,
              "invalid args `url` for command `corventis_http_proxy`: invalid type: integer `5`, expected a string");
    // The token's decoding text names its type, never its value.
    EXPECT_EQ(call("corventis_http_proxy", Json{{"method", "GET"}, {"url", "u"}, {"token", 271828}}).error,
              "invalid args `token` for command `corventis_http_proxy`: invalid type: integer, expected a string");
}

// Where the caller takes a long body as it comes, the body goes on ahead, opened on the window
// thread before the answer, with every byte so far; the stream is complete only for a body the
// answer holds as it came, and the answer holds it still. A short body opens none.
TEST_F(CliCommandsTest, HttpProxyStreamsALongBodyAheadOfItsAnswer) {
    struct Case {
        const char* path;
        bool opens;
        bool complete;
    };
    // The threshold below is 256 * 1024 = 262144 bytes: 1000 stays under it and opens nothing,
    // while 300000 passes it. The cut body and the one of 10485761 bytes, one more than 10 MiB, do
    // open a stream, but it must not end as complete.
    for (const Case& c : {Case{"/bytes/300000", true, true}, Case{"/bytes/1000", false, false},
                          Case{"/cut/300000", true, false}, Case{"/bytes/10485761", true, false}}) {
        // These are fresh for each case. The callbacks below write into them by reference, so they
        // have to outlive the wait for the answer.
        std::vector<std::string> opened;
        std::shared_ptr<StreamedText> text;
        std::optional<Answer> answer;
        auto streams = std::make_shared<const MemberStreams>(
            MemberStreams{256 * 1024, [&](std::string key, std::shared_ptr<StreamedText> streamed) {
                              EXPECT_FALSE(answer.has_value()) << c.path << ": opened after the answer";
                              opened.push_back(std::move(key));
                              text = std::move(streamed);
                          }});
        CommandCall proxied{"corventis_http_proxy",
                            Json{{"method", "GET"}, {"url", std::string("https://account.corventis.io") + c.path}},
                            Responder([&](Answer a) { answer = std::move(a); }, streams)};
        // The handler is invoked directly so that the Responder can carry the streams.
        invoke_handler(command_table(), app, proxied);
        shell.run_until([&] { return answer.has_value(); });
        ASSERT_TRUE(answer && answer->resolved) << c.path;
        const std::string& body = answer->value.at("body").get_ref<const std::string&>();
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{"body"} : std::vector<std::string>{}) << c.path;
        // No stream was opened, so text is still null here.
        if (!c.opens) continue;
        // end_if gets the length of the answer's body and tells whether the stream can stand for
        // that whole body.
        EXPECT_EQ(text->end_if(body.size()), c.complete) << c.path;
        if (!c.complete) continue;
        // The buffer is sized before the call because read() fills the space it is handed.
        std::string streamed(text->held(), '\0');
        EXPECT_EQ(text->read(streamed), body.size()) << c.path;
        // Comparing to a bool keeps a mismatch from printing two bodies of 300000 bytes.
        EXPECT_TRUE(streamed == body) << c.path;
    }
}

TEST_F(CliCommandsTest, RequestsToAHungHostHoldNoThreadThatOtherCommandsNeed) {
    const ScopedEnv home("HOME", (scratch / "home").string());
    testing::SilentServer hung;
    constexpr std::size_t kPending = 100;  // more than the worker pool has threads
    // The answers are appended in whatever order they arrive, so the checks at the end treat them
    // all alike.
    std::vector<Answer> pending_answers;
    for (std::size_t i = 0; i < kPending; ++i) {
        CommandCall pending{"corventis_http_proxy", Json{{"method", "GET"}, {"url", hung.url()}},
                            Responder([&](Answer a) { pending_answers.push_back(std::move(a)); })};
        invoke_handler(command_table(), app, pending);
    }
    // Every one of them is on the wire at once, none waiting for a thread.
    ASSERT_TRUE(testing::poll_until([&] { return hung.taken() == kPending; })) << hung.taken();

    // Each answers well inside the pending requests' 120 s limit (call() waits 20 s at most).
    const Answer healthy =
        call("corventis_http_proxy", Json{{"method", "GET"}, {"url", "https://veltrane.corventis.io/status/200"}});
    ASSERT_TRUE(healthy.resolved) << healthy.error;
    EXPECT_EQ(to_compact_json(healthy.value), R"({"ok":true,"status":200,"body":"status 200"})");
    const Answer status = call("get_byok_status");
    ASSERT_TRUE(status.resolved) << status.error;
    // Still empty, so both commands above finished while all 100 requests were outstanding.
    EXPECT_TRUE(pending_answers.empty());

    // Once the host hangs up, every pending call is answered with the client's failure.
    hung.hang_up();
    ASSERT_TRUE(shell.run_until([&] { return pending_answers.size() == kPending; }));
    for (const Answer& answer : pending_answers) {
        EXPECT_FALSE(answer.resolved);
        EXPECT_TRUE(answer.error.starts_with("Request failed: ")) << answer.error;
    }
}

// Starts from a machine without tools: home is an empty folder and PATH names a scratch folder
// that is not created, so neither a CLI nor npm can be found unless a test passes a path itself.
class ShippedCliCommandsTest : public AppTest {
protected:
    ShippedCliCommandsTest() { std::filesystem::create_directories(scratch / "home"); }
    ScopedEnv home{"HOME", (scratch / "home").string()};
    ScopedEnv path{"PATH", (scratch / "bin").string()};
    // The tests run beside the build's packed package, as the program does.
    const std::filesystem::path shipped =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "resources" / "corventis-cli-1.13.39.tgz";
};

TEST_F(ShippedCliCommandsTest, DetectionAndStatusAnswerWithoutAnyCli) {
    const Answer detected = call("detect_corventis_cli");
    ASSERT_TRUE(detected.resolved) << detected.error;
    EXPECT_TRUE(detected.value.is_null());

    // The bytes payload does no harm, since a command without keyed arguments does not look at it.
    const Answer status = call("get_bundled_cli_status", Bytes{1, 2, 3});
    ASSERT_TRUE(status.resolved) << status.error;
    const Json expected{{"version", "1.13.39"},           {"available", true},        {"installed", false},
                        {"installedVersion", nullptr},    {"installedPath", nullptr}, {"current", false},
                        {"packagePath", shipped.string()}};
    // Comparing the dumps pins the order of the keys as well as their values.
    EXPECT_EQ(status.value.dump(), expected.dump());
}

TEST_F(ShippedCliCommandsTest, InstallAndUpdateRunOnThePoolWithTheirOwnTexts) {
    // The shipped package passes its digest check; npm is not on this PATH.
    EXPECT_EQ(call("install_bundled_cli").error, "Node.js/npm is required to install the bundled CLI.");

    const auto cli = scratch / "cli";
    // The script exits with success and prints "ran" with its first argument. It needs just the
    // shell's built-in echo, so it works although PATH leads to no tools.
    testing::write_file(cli, "#!/bin/sh\necho \"ran $1\"\n");
    // The file needs its execute bit, or the update itself could not start.
    std::filesystem::permissions(cli, std::filesystem::perms::owner_all);
    // The update step passes and the failure comes from the check that follows it, which is why
    // the text says the update completed.
    EXPECT_EQ(call("run_corventis_update", Json{{"cliPath", cli.string()}}).error,
              "Update completed, but Trevalune could not execute the updated CLI");
    EXPECT_EQ(
        call("run_corventis_update", Json{{"cliPath", 5}}).error,
        "invalid args `cliPath` for command `run_corventis_update`: invalid type: integer `5`, expected a string");
}

TEST_F(ShippedCliCommandsTest, AccountRowsAnswerWithTheirWork) {
    ScopedEnv config_home{"XDG_CONFIG_HOME", (scratch / "config").string()};
    // Keeps a value from the surrounding environment from influencing where the CLI's files are
    // looked for.
    ScopedEnv appdata = ScopedEnv::unset("APPDATA");
    const auto session = scratch / "home" / ".corventis" / "session.json";
    testing::write_file(session, R"({"authToken":"t"})");
    // No CLI anywhere: logout still clears the local session.
    const Answer logged_out = call("corventis_logout", Json{{"cliPath", nullptr}});
    ASSERT_TRUE(logged_out.resolved) << logged_out.error;
    // A missing CLI does not fail the logout: the local session is cleared all the same and the
    // CLI's error is carried inside the success message.
    EXPECT_EQ(logged_out.value,
              "Logged out (cleared local session; CLI logout reported: Corventis CLI not found on PATH.).");
    EXPECT_FALSE(std::filesystem::exists(session));

    // An email of one space counts as empty, and it is reported ahead of the password, which is
    // empty too.
    EXPECT_EQ(call("corventis_login", Json{{"email", " "}, {"password", ""}}).error, "Email is required.");
    // As with the proxy's token, the text names the type but not the value 5, whereas a bad
    // cliPath is quoted.
    EXPECT_EQ(call("corventis_login", Json{{"email", "a@b"}, {"password", 5}}).error,
              "invalid args `password` for command `corventis_login`: invalid type: integer, expected a string");
    EXPECT_EQ(call("launch_corventis_login", Json::object()).error,
              "Corventis CLI not found. Install it first with: npm install -g corventis-cli");
}

TEST_F(ShippedCliCommandsTest, SignInRowsAnswerFromTheCliFiles) {
    ScopedEnv config_home{"XDG_CONFIG_HOME", (scratch / "config").string()};
    ScopedEnv appdata = ScopedEnv::unset("APPDATA");
    // Having no token is a normal state, answered with null and not with an error.
    const Answer no_token = call("corventis_auth_token", Bytes{1});
    ASSERT_TRUE(no_token.resolved) << no_token.error;
    EXPECT_TRUE(no_token.value.is_null());

    constexpr const char* kToken = "s3cret-session";
    // The stored token is padded with two spaces before and one after; the command must answer it
    // trimmed, as "s3cret-session".
    testing::write_file(scratch / "config" / "corventis-cli" / "config.json",
                        std::string(R"({"authToken":"  )") + kToken + R"( ","email":"a@b"})");
    EXPECT_EQ(call("corventis_auth_token").value, kToken);

    // No CLI here, so nothing is verified and the token is not held to count.
    const Answer status = call("corventis_auth_status", Json::object());
    ASSERT_TRUE(status.resolved) << status.error;
    EXPECT_EQ(status.value.at("message"), "Corventis CLI not found. Install with: npm install -g corventis-cli");
    // The status goes out without the token, even though one is stored and was readable a moment
    // ago.
    EXPECT_EQ(to_compact_json(status.value).find(kToken), std::string::npos);
    EXPECT_EQ(call("corventis_auth_status", Json{{"verify", "yes"}}).error,
              "invalid args `verify` for command `corventis_auth_status`: invalid type: string \"yes\", expected a "
              "boolean");
    // None of the calls above, including the one that answers the token, may have written it to
    // the diagnostic log.
    EXPECT_EQ(testing::read_file(scratch / "rt" / "logs" / "trevalune.log").find(kToken), std::string::npos);
}

}  // namespace
}  // namespace trevalune

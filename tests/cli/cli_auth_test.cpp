/*
 * Stores logins as JSON in the candidate configuration files and checks what is read back: which
 * file wins, its token, its service URLs and the status built from them. CliFilesTest keeps the
 * candidates inside the scratch folder and sets their modification times, since the choice depends
 * on them. AuthStatusTest adds a fake HTTPS service that answers the verification request and
 * records what it was sent. Table rows share one scratch folder, so each row clears the candidates
 * first.
 */
#include "cli/cli_auth.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <string>
#include <vector>

#include "cli/cli_config_paths.h"
#include "cli_fixture.h"
#include "support/unicode.h"
#include "test_support/fake_https_service.h"
#include "test_support/poll_until.h"

namespace trevalune::cli {
namespace {

using testing::poll_until;
using testing::ScopedEnv;
using testing::write_file;

// Eight distinct candidate files, all inside the scratch folder.
class CliFilesTest : public testing::CliTest {
protected:
    // The base class sets HOME; these two cover the other roots the candidates come from, so no
    // test reads the real user's login. They must be in place before cli_config_paths() is called.
    ScopedEnv config_home{"XDG_CONFIG_HOME", (scratch / "config").string()};
    ScopedEnv appdata{"APPDATA", (scratch / "appdata").string()};

    // Writes candidate `index` with a modification time of `time` seconds past a fixed moment.
    void place(std::size_t index, std::string_view text, long time = 0) {
        const auto path = cli_config_paths().at(index);
        write_file(path, text);
        // Access and modification time are both set, because files written back to back could
        // otherwise get clock times that decide a case by chance. A time of 9 gives 1'700'000'009,
        // and equal values make a true tie.
        const struct timespec times[2] = {{1'700'000'000 + time, 0}, {1'700'000'000 + time, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    void clear() {
        for (const auto& path : cli_config_paths()) std::filesystem::remove_all(path);
    }
    // The marker "n" of the chosen configuration; "" when none is chosen.
    static std::string chosen() {
        const auto config = read_cli_config();
        return config && config->is_object() ? config->value("n", "(unnamed)") : "";
    }
};

TEST_F(CliFilesTest, ChoosesTheCurrentLogin) {
    ASSERT_EQ(cli_config_paths().size(), 8u);
    struct File {
        std::size_t index;
        std::string text;
        long time;
    };
    struct Case {
        const char* name;
        std::vector<File> files;
        const char* chosen;
    };
    // It holds a token and gets the oldest time. In the rows that expect "kept", the newer file at
    // index 1 would win if it were not dropped, just as the newer "marked" file does.
    const std::string kept = R"({"n":"kept","authToken":"a"})";
    // Among the files that count, the newest wins. Only a boolean true retires a file; the string
    // "true" does not. A tokenless file from the later indices gives way, even when newer, to an
    // earlier file (2 over 3) or to one with a token (3 over 6); with nothing else there, the
    // newest of them is used (7 over 5). On equal times a token wins, then the lower index.
    const Case cases[] = {
        {"nothing there", {}, ""},
        {"retired newest",
         {{0, kept, 0}, {1, R"({"n":"retired","authToken":"b","credentialsRetired":true})", 9}},
         "kept"},
        {"retired as a string", {{0, kept, 0}, {1, R"({"n":"marked","credentialsRetired":"true"})", 9}}, "marked"},
        {"retired inside data", {{0, kept, 0}, {1, R"({"data":{"n":"gone","credentialsRetired":true}})", 9}}, "kept"},
        {"data stands for its document", {{1, R"({"n":"top","authToken":"t","data":{"n":"inner"}})", 0}}, "inner"},
        {"data that is no object", {{1, R"({"n":"top","data":[1]})", 0}}, "top"},
        {"newer token-bearing roaming file",
         {{0, R"({"n":"home"})", 0}, {4, R"({"n":"roaming","token":"r"})", 9}},
         "roaming"},
        {"newer tokenless roaming file", {{2, R"({"n":"session"})", 0}, {3, R"({"n":"roaming"})", 9}}, "session"},
        {"a token anchors too", {{3, R"({"n":"token","token":"r"})", 0}, {6, R"({"n":"appdata"})", 9}}, "token"},
        {"only tokenless far files", {{5, R"({"n":"older"})", 0}, {7, R"({"n":"newer"})", 9}}, "newer"},
        {"equal times, the token wins",
         {{0, R"({"n":"plain"})", 5}, {2, R"({"n":"token","accessToken":"x"})", 5}},
         "token"},
        {"equal times, the lower index wins",
         {{4, R"({"n":"four","token":"x"})", 5}, {3, R"({"n":"three","token":"y"})", 5}},
         "three"},
        {"equal times, neither has a token", {{2, R"({"n":"two"})", 5}, {1, R"({"n":"one"})", 5}}, "one"},
        {"a blank first token is none",
         {{0, R"({"n":"blank","authToken":" \t","token":"real"})", 5}, {1, R"({"n":"token","token":"z"})", 5}},
         "token"},
        {"files that are not strict JSON",
         {{0, kept, 0},
          {1, "\xEF\xBB\xBF{\"n\":\"bom\"}", 9},
          {2, R"({"n":"comment"} // x)", 9},
          {3, R"({"n":"trailing"} x)", 9},
          {4, "{\"n\":\"\xFF\"}", 9},
          {5, "", 9}},
         "kept"},
    };
    for (const Case& c : cases) {
        clear();
        for (const File& file : c.files) place(file.index, file.text, file.time);
        EXPECT_EQ(chosen(), c.chosen) << c.name;
    }

    // A folder where a file belongs is passed over too.
    clear();
    place(0, kept);
    // The folder's modification time is the present, later than the file's, so it would win if it
    // were counted.
    std::filesystem::create_directories(cli_config_paths().at(1));
    EXPECT_EQ(chosen(), "kept");
}

TEST_F(CliFilesTest, TokenIsTheFirstStringTrimmed) {
    struct Case {
        const char* document;
        std::optional<std::string> token;
    };
    // The first key that holds a string settles the matter. A number is skipped, so authToken 5
    // leads on to "from-token"; a blank string is not skipped, so " " gives no token and the next
    // key is not read. An object under data replaces the whole document, which is why "top" is
    // lost. Trimming covers Unicode blanks such as U+3000.
    const Case cases[] = {
        {R"({"authToken":"  tok \u3000"})", "tok"},
        {R"({"authToken":5,"token":"from-token"})", "from-token"},
        {R"({"authToken":" ","token":"never-read"})", std::nullopt},
        {R"({"accessToken":"last"})", "last"},
        {R"({"authToken":"top","data":{"email":"a@b"}})", std::nullopt},
        {R"({"data":{"token":"inner"}})", "inner"},
        {R"(["authToken","t"])", std::nullopt},
    };
    for (const Case& c : cases) {
        clear();
        place(0, c.document);
        EXPECT_EQ(get_auth_token(), c.token) << c.document;
    }
    clear();
    EXPECT_EQ(get_auth_token(), std::nullopt);
}

TEST(TrimApiUrl, DropsBlanksAndTrailingSlashes) {
    EXPECT_EQ(trim_api_url(" \thttps://a.test/x/// \n", "F"), "https://a.test/x");
    EXPECT_EQ(trim_api_url(" // ", "F"), "F");
    EXPECT_EQ(trim_api_url("", "F"), "F");
    // Blanks are trimmed once, then slashes once. "a/ /" has no outer blanks and loses its last
    // slash; the blank this lays bare stays.
    EXPECT_EQ(trim_api_url("a/ /", "F"), "a/ ");
}

TEST_F(CliFilesTest, ApiUrlOnlyForTheAccountHostWrittenPlainly) {
    const std::string fallback = "https://account.corventis.io";
    struct Case {
        Json config;
        std::string api_url;
    };
    const Case cases[] = {
        {{{"apiUrl", " https://account.corventis.io/v2// "}}, "https://account.corventis.io/v2"},
        {{{"apiUrl", "https://ACCOUNT.Corventis.IO"}}, "https://ACCOUNT.Corventis.IO"},
        {{{"apiUrl", 5}, {"api_url", "https://account.corventis.io/"}}, "https://account.corventis.io"},
        {{{"apiUrl", "https://account.corventis.io:443"}}, fallback},
        {{{"apiUrl", "https://account.corventis.io."}}, fallback},
        {{{"apiUrl", "https://me@account.corventis.io"}}, fallback},
        {{{"apiUrl", "http://account.corventis.io"}}, fallback},
        {{{"apiUrl", "HTTPS://account.corventis.io"}}, fallback},
        {{{"apiUrl", "https://models.corventis.io"}}, fallback},
        {{{"apiUrl", "https://account.corventis.io.evil.test"}}, fallback},
        {{{"apiUrl", "https://account.corventis.io /"}}, fallback},
        {{{"apiUrl", " / "}}, fallback},
        {Json::object(), fallback},
    };
    for (const Case& c : cases) {
        clear();
        place(0, c.config.dump());
        // No CLI here: the URLs are filled all the same.
        const CorventisAuthStatus status = get_auth_status(false);
        EXPECT_FALSE(status.cli_installed);
        EXPECT_EQ(status.api_url, c.api_url) << c.config.dump();
        EXPECT_EQ(status.models_api_url, "https://models.corventis.io");
    }
    clear();
    // The models URL is only trimmed: plain http, another host and a port are all accepted here,
    // unlike in apiUrl.
    place(0, R"({"modelsApiUrl":5,"models_api_url":"  http://anywhere.test:9/m// "})");
    EXPECT_EQ(get_auth_status(false).models_api_url, "http://anywhere.test:9/m");
}

class AuthStatusTest : public testing::WithFakeHttpsService<CliFilesTest> {
protected:
    // The status, awaited with a deadline well past the check's own 8 s.
    static std::optional<CorventisAuthStatus> status_of(bool verify) {
        // The async policy is needed: a deferred task does not report ready when polled, so the
        // wait would run out its full 60 s.
        auto pending = std::async(std::launch::async, [verify] { return get_auth_status(verify); });
        const bool answered =
            poll_until([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                       std::chrono::seconds(60));
        if (!answered) return std::nullopt;
        return pending.get();
    }
};

TEST_F(AuthStatusTest, OutcomeOfEachCase) {
    const std::string not_found = "Corventis CLI not found. Install with: npm install -g corventis-cli";
    const std::string signed_out = "Not logged in. Run corventis login in the Main Agent terminal.";
    const std::string expired = "Session expired or invalid. Run corventis login again.";
    // A stored login: the token with blanks around it, identity and plan as the CLI keeps them.
    const auto login = [](const char* token) {
        return Json{{"authToken", std::string(" ") + token + " "},
                    {"user", {{"email", "a@b"}, {"id", "u1"}}},
                    {"subscription", {{"plan", "basic"}}}};
    };
    const auto record = [](bool cli, bool token, bool authenticated, Json identity, Json plan, std::string message) {
        const Json email = identity.is_null() ? Json(nullptr) : Json("a@b");
        return Json{{"cliInstalled", cli},
                    {"hasToken", token},
                    {"authenticated", authenticated},
                    {"email", email},
                    {"userId", identity},
                    {"plan", plan},
                    {"apiUrl", "https://account.corventis.io"},
                    {"modelsApiUrl", "https://models.corventis.io"},
                    {"message", message}};
    };
    struct Case {
        const char* name;
        bool cli;
        Json config;  // null: no file
        bool verify;
        Json expected;
        std::size_t checks;  // requests the account service saw
    };
    // The token chooses the service's answer. A 401 or 403 ends the login; a 500 or a timeout
    // leaves it standing, since neither says anything about the token. A plan in a 200 replaces
    // the stored one (basic becomes pro), and without one basic stays. With no CLI, hasToken is
    // false although a token is stored. With no token, the stored email is not reported either.
    const Case cases[] = {
        {"no CLI", false, login("tok-good"), true, record(false, false, false, nullptr, nullptr, not_found), 0},
        {"no file", true, nullptr, true, record(true, false, false, nullptr, nullptr, signed_out), 0},
        {"no token",
         true,
         {{"email", "a@b"}, {"token", " "}},
         true,
         record(true, false, false, nullptr, nullptr, signed_out),
         0},
        {"verify off", true, login("tok-401"), false, record(true, true, true, "u1", "basic", "Logged in as a@b"), 0},
        {"401", true, login("tok-401"), true, record(true, true, false, "u1", "basic", expired), 1},
        {"403", true, login("tok-403"), true, record(true, true, false, "u1", "basic", expired), 1},
        {"500", true, login("tok-500"), true, record(true, true, true, "u1", "basic", "Logged in as a@b"), 1},
        {"no answer in time", true, login("tok-slow"), true,
         record(true, true, true, "u1", "basic", "Logged in as a@b"), 1},
        {"200 with a plan", true, login("tok-good"), true, record(true, true, true, "u1", "pro", "Logged in as a@b"),
         1},
        {"200 without one", true, login("tok-noplan"), true,
         record(true, true, true, "u1", "basic", "Logged in as a@b"), 1},
    };
    const auto cli = place_cli(scratch / "cli", "corventis 1.13.39");
    for (const Case& c : cases) {
        clear();
        if (!c.config.is_null()) place(0, c.config.dump());
        ScopedEnv path{"PATH", c.cli ? cli.parent_path().string() : (scratch / "empty").string()};
        fake().forget_requests();
        const auto status = status_of(c.verify);
        ASSERT_TRUE(status) << c.name;
        const std::string answered = to_compact_json(to_json(*status));
        EXPECT_EQ(answered, to_compact_json(c.expected)) << c.name;
        // The stored tokens here start with tok-, so this shows that the token does not appear in
        // the status record.
        EXPECT_EQ(answered.find("tok-"), std::string::npos) << c.name;
        EXPECT_EQ(fake().requests_to("/api/user/subscription").size(), c.checks) << c.name;
    }
}

TEST_F(AuthStatusTest, NameInTheGreeting) {
    place_cli(scratch / "bin", "corventis 1.13.39");
    struct Case {
        const char* config;
        const char* message;
    };
    // The first email that is a string is used, the top one before the one under user. An empty
    // string counts, so the greeting ends after "as "; 5 and null do not, and with none left the
    // name is Corventis user.
    const Case cases[] = {
        {R"({"token":"t","email":"top@b","user":{"email":"nested@b"}})", "Logged in as top@b"},
        {R"({"token":"t","email":5,"user":{"email":"nested@b"}})", "Logged in as nested@b"},
        {R"({"token":"t","email":""})", "Logged in as "},
        {R"({"token":"t","user":{"email":null}})", "Logged in as Corventis user"},
    };
    for (const Case& c : cases) {
        clear();
        place(0, c.config);
        EXPECT_EQ(get_auth_status(false).message, c.message) << c.config;
    }
}

TEST_F(AuthStatusTest, VerificationCarriesTheTokenOnlyWhereItMayGo) {
    place_cli(scratch / "bin", "corventis 1.13.39");
    place(0, R"({"authToken":"  tok-good ","apiUrl":"https://ACCOUNT.corventis.io/"})");
    ASSERT_TRUE(get_auth_status(true).authenticated);
    const auto checks = fake().requests_to("/api/user/subscription");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0]["method"], "GET");
    EXPECT_EQ(to_lower_ascii(checks[0]["host"].get<std::string>()), "account.corventis.io");
    EXPECT_EQ(checks[0]["body"], "");
    nlohmann::json ours = nlohmann::json::array();
    for (const auto& header : checks[0]["headers"]) {
        const std::string name = header[0];
        if (name == "Authorization" || name == "Cookie" || name == "Accept") ours.push_back(header);
    }
    EXPECT_EQ(ours, nlohmann::json::parse(R"([["Authorization","Bearer tok-good"],
        ["Cookie","corventis-auth-token=tok-good"],["Accept","application/json"]])"));

    // A redirect off the maker's hosts is not taken: the token stays home, the login stands.
    clear();
    fake().forget_requests();
    // This passes the apiUrl check because its host is the account host. It ends in "x=" so that
    // the path added for the check becomes a query value and the redirect address stays as it is.
    const std::string bounce = "https://account.corventis.io/redirect?to=https://elsewhere.test/echo&x=";
    place(0, Json{{"token", "tok-good"}, {"plan", "basic"}, {"apiUrl", bounce}}.dump());
    const CorventisAuthStatus bounced = get_auth_status(true);
    EXPECT_EQ(bounced.api_url, bounce);
    EXPECT_TRUE(bounced.authenticated);
    EXPECT_EQ(bounced.plan, "basic");
    const auto seen = fake().requests();
    // All requests are counted, not just those for one path, so a second hop to another address
    // would be noticed too.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["host"], "account.corventis.io");
}

}  // namespace
}  // namespace trevalune::cli

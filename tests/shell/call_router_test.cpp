/*
 * Checks where a call from the page ends up: at the program's dispatcher, at a plugin, or refused
 * before either. route() sends one call and returns its answer, while `dispatched` and
 * probe.commands record which side was reached, so a test can also prove that a refused call got
 * nowhere.
 */
#include "shell/call_router.h"

#include <gtest/gtest.h>

#include "app/app_info.h"
#include "shell/app_origin.h"
#include "test_support/app_fixture.h"

namespace trevalune::shell {
namespace {
using testing::AppTest;

// A plugin of area "probe": "echo" answers its arguments, "later" keeps the call for the test to
// answer, "fault" throws; any other command is not its own.
class ProbePlugin final : public Plugin {
public:
    std::string_view area() const override { return "probe"; }
    Result<void> initialise(PluginHost&) override { return {}; }
    // Returning true means the call was taken, whether answered already or kept; false leaves the
    // responder unused, and the router answers "not found". The command is recorded before
    // anything else, so `commands` also shows calls that throw or are declined.
    bool handle(std::string_view command, const CommandArgs& args, Responder& responder) override {
        commands.emplace_back(command);
        if (command == "echo") {
            auto text = args.string("text");
            if (!text)
                std::move(responder).reject(text.error_text());
            else
                std::move(responder).resolve(*text);
            return true;
        }
        if (command == "later") {
            // Moving the responder out keeps it usable after handle() has returned.
            kept.push_back(std::move(responder));
            return true;
        }
        if (command == "fault") throw std::runtime_error("probe fault");
        return false;
    }
    std::vector<std::string> commands;
    std::vector<Responder> kept;
};

constexpr std::string_view kWindows[] = {"main"};
// Two entries are granted but lead nowhere: no plugin has the area "other", and the probe does not
// provide "unknown". They get past the grant check and must fail after it.
constexpr std::string_view kGranted[] = {"plugin:other|thing", "plugin:probe|echo", "plugin:probe|fault",
                                         "plugin:probe|later", "plugin:probe|unknown"};

class CallRouterTest : public AppTest {
protected:
    // Declared before the router, which is given its address; members are destroyed in reverse
    // order, so the plugin outlives the router.
    ProbePlugin probe;
    std::vector<std::string> dispatched;
    CallRouter router{GrantTable{kWindows, true, kGranted},
                      {&probe},
                      [this](AppHandle& handle, CommandCall& call) {
                          // The name is noted first, then the call runs through the real command
                          // table, so the answers are the program's own.
                          dispatched.push_back(call.name);
                          invoke_handler(command_table(), handle, call);
                      },
                      app};

    // Fits only calls that are answered before router.route() returns, because exactly one answer
    // is expected by then. If none came, the caller gets a "no answer" rejection instead of an
    // empty optional.
    Answer route(const std::string& cmd, Json args = Json::object(), std::string origin = std::string(kAppOrigin)) {
        std::optional<Answer> answer;
        int answers = 0;
        router.route(PageCall{cmd, std::move(args)}, CallSource{std::move(origin), "main"}, Responder([&](Answer a) {
                         ++answers;
                         answer = std::move(a);
                     }));
        EXPECT_EQ(answers, 1) << cmd;
        return answer.value_or(Answer::reject("no answer"));
    }
};

TEST_F(CallRouterTest, ProgramCommandsGoToTheDispatcherWithoutAGrant) {
    const Answer version = route("app_version");
    EXPECT_TRUE(version.resolved);
    EXPECT_EQ(version.value, kAppVersion);
    const Answer unknown = route("no_such_command");
    EXPECT_EQ(unknown.error, "Command no_such_command not found");
    // Neither name is in kGranted, yet both arrive here; the unknown one is rejected only after it
    // was dispatched.
    EXPECT_EQ(dispatched, (std::vector<std::string>{"app_version", "no_such_command"}));
}

TEST_F(CallRouterTest, PluginCallsAreCheckedAgainstTheGrantsFirst) {
    struct Case {
        const char* cmd;
        bool resolved;
        const char* text;  // value or error
    };
    // A name without a command part, such as plugin:probe, is refused like one that is not
    // granted. An exception thrown by the plugin comes back as a rejection carrying its text.
    const Case cases[] = {
        {"plugin:probe|echo", true, "hi"},
        {"plugin:probe|secret", false, "Command plugin:probe|secret not allowed by ACL"},
        {"plugin:probe|unknown", false, "Command plugin:probe|unknown not found"},  // granted, but not provided
        {"plugin:other|thing", false, "Command plugin:other|thing not found"},      // no such plugin
        {"plugin:probe", false, "Command plugin:probe not allowed by ACL"},
        {"plugin:probe|fault", false, "command plugin:probe|fault panicked: probe fault"},
    };
    for (const Case& c : cases) {
        const Answer answer = route(c.cmd, {{"text", "hi"}});
        EXPECT_EQ(answer.resolved, c.resolved) << c.cmd;
        EXPECT_EQ(answer.resolved ? answer.value.get<std::string>() : answer.error, c.text) << c.cmd;
    }
    // "secret" is absent because the refusal came before the plugin was called; "unknown" is
    // present because the plugin was asked and declined.
    EXPECT_EQ(probe.commands, (std::vector<std::string>{"echo", "unknown", "fault"}));
    EXPECT_TRUE(dispatched.empty()) << "plugin names never reach the program's dispatcher";
}

TEST_F(CallRouterTest, ArgumentsDecodeUnderThePluginCommandsName) {
    // The plugin decodes the arguments itself, so the message says `echo`, the name it was handed,
    // without the plugin:probe| prefix.
    EXPECT_EQ(route("plugin:probe|echo", {{"text", 3}}).error,
              "invalid args `text` for command `echo`: invalid type: integer `3`, expected a string");
}

TEST_F(CallRouterTest, AnotherOriginIsRefusedEveryCallEvenGrantedOnes) {
    // The last two keep the trevalune scheme but carry a port or another host, so a matching
    // scheme alone must not be enough.
    for (const char* origin : {"https://evil.example", "null", "", "trevalune://localhost:8080", "trevalune://other"}) {
        EXPECT_EQ(route("app_version", {}, origin).error, "Command app_version not allowed by ACL") << origin;
        EXPECT_EQ(route("plugin:probe|echo", {{"text", "x"}}, origin).error,
                  "Command plugin:probe|echo not allowed by ACL")
            << origin;
    }
    EXPECT_TRUE(dispatched.empty());
    EXPECT_TRUE(probe.commands.empty());
}

TEST_F(CallRouterTest, AnswersMayComeLater) {
    std::optional<Answer> answer;
    // Calls the router directly, since route() would fail on a call that is still unanswered when
    // it returns.
    router.route(PageCall{"plugin:probe|later", Json::object()}, CallSource{std::string(kAppOrigin), "main"},
                 Responder([&](Answer a) { answer = std::move(a); }));
    EXPECT_FALSE(answer);
    ASSERT_EQ(probe.kept.size(), 1u);
    // Resolving runs the callback at once, so the answer is there on the next line.
    std::move(probe.kept[0]).resolve(42);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, 42);
}

}  // namespace
}  // namespace trevalune::shell

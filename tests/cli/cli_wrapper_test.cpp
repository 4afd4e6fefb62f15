#include "cli/cli_wrapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/supervised_runner.h"
#include "cli_fixture.h"

namespace trevalune::cli {
namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

class WrapperTest : public testing::CliTest {
protected:
    // Prints each argument followed by a NUL byte, then exits with $STUB_EXIT.
    const std::filesystem::path echo_tool =
        place_script(scratch / "tools", "echo-args",
                     "for a; do printf '%s' \"$a\"; printf '\\000'; done; exit \"${STUB_EXIT:-0}\"\n");

    // The scratch folder is the working directory, so a stray "touch pwned" would leave its file
    // where the test looks for it. Extra variables are added after the wrapper's own, without
    // replacing any.
    Result<CommandOutcome> run(std::string_view tool, const std::vector<std::string>& args, Variables extra = {}) {
        ProcessCommand command = build_cli_command(tool, args);
        command.working_directory = scratch.path().string();
        for (auto& variable : extra) command.environment.push_back(std::move(variable));
        return run_command_status_with_timeout_and_storage(std::move(command), 30, std::nullopt);
    }
};

TEST_F(WrapperTest, CommandIsTheFixedScriptWithEverythingElseInTheEnvironment) {
    const std::vector<std::string> args{"repo", "push"};
    const ProcessCommand command = build_cli_command("/opt/cli/corventis", args);
    EXPECT_EQ(command.program, "/bin/sh");
    EXPECT_EQ(command.arguments, (std::vector<std::string>{"-c", std::string(kCliWrapperScript)}));
    // The list is compared in order: tool path, argument count, numbered arguments, then the
    // context. The count lets the script know where the arguments end, even when some are empty.
    EXPECT_EQ(command.environment, (Variables{{"CORVENTIS_TREVALUNE_CLI_EXECUTABLE", "/opt/cli/corventis"},
                                              {"CORVENTIS_TREVALUNE_CLI_ARGUMENT_COUNT", "2"},
                                              {"CORVENTIS_TREVALUNE_CLI_ARGUMENT_0", "repo"},
                                              {"CORVENTIS_TREVALUNE_CLI_ARGUMENT_1", "push"},
                                              {"CORVENTIS_SOURCE_PRODUCT_ID", "corventis-trevalune"},
                                              {"CORVENTIS_ACTIVE_APPLICATION_ID", "trevalune-agent-chat"},
                                              {"CORVENTIS_ACTIVE_SURFACE_ID", "agent-chat"},
                                              {"CORVENTIS_WORKSPACE_KIND", "desktop-development-workspace"},
                                              {"CORVENTIS_CAPABILITY_CATALOG_VERSION", "2026.08.03.1"},
                                              {"CORVENTIS_CAPABILITY_SCOPE_ID", "trevalune.developer"}}));
    const ProcessCommand bare = build_cli_command("corventis", {});
    // Without arguments there remain the tool path, the count and six context variables, 8 in all;
    // the two arguments above make it 10.
    EXPECT_EQ(bare.environment.size(), 8u);
    EXPECT_EQ(bare.environment[1],
              (std::pair<std::string, std::string>{"CORVENTIS_TREVALUNE_CLI_ARGUMENT_COUNT", "0"}));
}

TEST_F(WrapperTest, HostileArgumentsArriveByteExactAndRunNothing) {
    // Each entry would change if a shell expanded, split or evaluated it, or if a tool took it for
    // an option or a format. The empty one must arrive as an argument and not vanish.
    const std::vector<std::string> hostile{
        "",
        " ",
        "  two  blanks  ",
        "\"double\"",
        "'single'",
        "$(touch pwned)",
        "`touch pwned`",
        "${HOME}",
        "a\nb",
        "-e",
        "--version",
        "\xE2\x80\xA8",
        "*",
        "\\",
        "; touch pwned",
        "| touch pwned",
        "%s%n",
    };
    const auto outcome = run(echo_tool.string(), hostile);
    ASSERT_TRUE(outcome.ok()) << outcome.error_text();
    EXPECT_TRUE(outcome->success);
    std::vector<std::string> received;
    // Every argument ends with its own NUL, so the empty first one comes back as an empty string
    // and the last one is not lost.
    for (std::size_t begin = 0, end; (end = outcome->output.find('\0', begin)) != std::string::npos; begin = end + 1)
        received.push_back(outcome->output.substr(begin, end - begin));
    EXPECT_EQ(received, hostile);
    EXPECT_FALSE(std::filesystem::exists(scratch / "pwned"));
}

TEST_F(WrapperTest, ExitCodeOfTheCliIsTheWrappersAndAMissingCliFails) {
    // 255 is the largest exit code a process can report, so the range is covered at both ends.
    for (const int code : {0, 3, 255}) {
        const auto outcome = run(echo_tool.string(), {}, {{"STUB_EXIT", std::to_string(code)}});
        ASSERT_TRUE(outcome.ok()) << outcome.error_text();
        EXPECT_EQ(outcome->success, code == 0) << code;
    }
    const auto missing = run((scratch / "no-such-cli").string(), {"--version"});
    // The Result is still ok, since the shell itself started; the missing tool shows only as a
    // failed outcome with the shell's message in its output.
    ASSERT_TRUE(missing.ok()) << missing.error_text();
    EXPECT_FALSE(missing->success);
    EXPECT_NE(missing->output.find("not found"), std::string::npos) << missing->output;

    // A relative tool path that looks like an option is still run as a path.
    place_script(scratch.path(), "-tool", "printf dashed\n");
    // The name has no slash and is not on PATH, so it is found only if the wrapper resolves it
    // against the working directory.
    const auto dashed = run("-tool", {});
    ASSERT_TRUE(dashed.ok()) << dashed.error_text();
    EXPECT_EQ(dashed->output, "dashed");
}

TEST_F(WrapperTest, CliSeesItsArgumentsContextAndTemporaryFolder) {
    const auto cli = place_stand_in(scratch / "bin", "corventis");
    const auto outcome = run(cli.string(), {"repo", "status"});
    ASSERT_TRUE(outcome.ok()) << outcome.error_text();
    EXPECT_EQ(outcome->output, "repo status: done\n");
    const auto logged = runs();
    ASSERT_EQ(logged.size(), 1u);
    const Json& entry = logged[0];
    EXPECT_EQ(entry["argv"], Json::array({"repo", "status"}));
    EXPECT_EQ(entry["cwd"], scratch.path().string());
    EXPECT_EQ(entry["stdin"], "null");
    EXPECT_EQ(entry["group"], entry["pid"]);  // exec'd in place of the wrapper, which leads its group
    Json context = Json::object();
    for (const auto& [name, value] : kCliContextVariables) context[std::string(name)] = value;
    // Both sides are parsed again into sorted objects, so the order of the variables does not
    // matter, only their names and values.
    EXPECT_EQ(SortedJson::parse(entry["context"].dump()), SortedJson::parse(context.dump()));
    // Programs differ in which of the three names they read, so all must give the same folder.
    EXPECT_EQ(entry["temp"]["TMPDIR"], entry["temp"]["TMP"]);
    EXPECT_EQ(entry["temp"]["TMPDIR"], entry["temp"]["TEMP"]);
}

}  // namespace
}  // namespace trevalune::cli

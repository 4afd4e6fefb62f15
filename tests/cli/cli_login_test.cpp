#include "cli/cli_login.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "cli/cli_config_paths.h"
#include "cli_fixture.h"
#include "test_support/poll_until.h"

namespace trevalune::cli {
namespace {

using testing::poll_until;
using testing::process_running;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

constexpr const char* kPassword = "  s3cret pw ";  // blanks kept: a password is never trimmed

// The base fixture is built before these members, so scratch can already be used to initialise
// them. Both variables must be in place before a test body asks for the candidate files, or a
// logout could look for files in the real user's folders.
class LoginTest : public testing::CliTest {
protected:
    // The candidate files are known and none lies outside the scratch folder.
    ScopedEnv config_home{"XDG_CONFIG_HOME", (scratch / "config").string()};
    // An absolute APPDATA adds two more candidates to the list, so it is unset here and the tests
    // that need it set it themselves.
    ScopedEnv no_appdata = ScopedEnv::unset("APPDATA");

    std::filesystem::path stand_in(const Json& behaviours = Json::object()) {
        return place_stand_in(scratch / "cli", "corventis", Json{{"password", kPassword}, {"commands", behaviours}});
    }

    // The default password is the one stand_in() expects, so a plain login(cli) is a login with
    // matching credentials. The CLI path is always given, which keeps detection on PATH out of
    // these tests.
    Result<std::string> login(const std::filesystem::path& cli, const std::string& email = "a@b",
                              const std::string& password = kPassword) {
        return login_with_credentials(cli.string(), email, password);
    }
};

TEST_F(LoginTest, CredentialsGoToStandardInputOnly) {
    const auto cli = stand_in();
    // The blanks and the tab around the address are trimmed, as the argv check below shows, while
    // the password keeps its blanks.
    const auto answer = login(cli, " \t a@b  ");
    ASSERT_TRUE(answer.ok()) << answer.error_text();
    EXPECT_EQ(*answer, "Logged in successfully as a@b");

    const auto logged = runs();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["argv"], Json::array({"login", "-e", "a@b"}));
    // The password must match what came on standard input and must appear neither in the arguments
    // nor in the environment, the two places where other processes may be able to read it.
    EXPECT_EQ(logged[0]["passwordMatched"], true);
    EXPECT_EQ(logged[0]["passwordInArgv"], false);
    EXPECT_EQ(logged[0]["passwordInEnvironment"], false);
    EXPECT_EQ(logged[0]["context"].size(), 6u);
    // Its temporary folder lay in a leased login run directory, gone now.
    const std::string tmpdir = logged[0]["temp"]["TMPDIR"].get<std::string>();
    // TMPDIR has the form runs/login-.../folder, so two steps up give the runs folder. The steps
    // work on the text of the path, so the deleted run directory does no harm; only the runs
    // folder itself must still exist for equivalent().
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(tmpdir).parent_path().parent_path(),
                                            scratch / "rt" / "runs"));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::filesystem::path(tmpdir).parent_path().filename().string().rfind("login-", 0), 0u) << tmpdir;
    EXPECT_TRUE(leftover_runs().empty());
    // Only the middle of the password is searched for, so a copy with its outer blanks trimmed
    // would be found as well.
    EXPECT_EQ(read_file(log_file).find("s3cret"), std::string::npos);
}

TEST_F(LoginTest, StandardInputHoldsExactlyThePasswordAndOneLineFeed) {
    const auto received = scratch / "stdin.bin";
    // cat copies its input unchanged and ends only at end of file, so the login must also close
    // its end of the pipe after writing; otherwise the success line would never be printed.
    const auto cli = place_script(scratch / "cli", "corventis",
                                  "/bin/cat > '" + received.string() + "'; echo 'Logged in successfully'\n");
    ASSERT_TRUE(login(cli).ok());
    // The password has 12 characters with its blanks, so the file must hold exactly 13 bytes.
    EXPECT_EQ(read_file(received), std::string(kPassword) + "\n");
}

TEST_F(LoginTest, OutcomeComesFromExitCodeMarkerAndLastNonBlankLine) {
    // The text is the returned message when the login succeeds and the error text when it does
    // not.
    struct Case {
        const char* stdout_text;
        int exit_code;
        bool succeeds;
        const char* text;
    };
    // Success needs both exit code 0 and the marker, in any letter case, and returns the whole
    // output trimmed. Otherwise the error is the last line that is not blank, also trimmed: in the
    // fourth row the final line holds only a tab, so the one before it is taken without its blanks
    // and carriage return. With no such line the fixed text is used, whatever the exit code.
    const Case cases[] = {
        {"\n  Welcome!\nLOGGED IN Successfully as A\n\n", 0, true, "Welcome!\nLOGGED IN Successfully as A"},
        {"logged in successfully\nbut the session could not be stored\n", 1, false,
         "but the session could not be stored"},
        {"x\r\n  \r\n", 0, false, "x"},
        {"  first\n  network unreachable  \r\n\t\n", 0, false, "network unreachable"},
        {"", 0, false, "Login failed. Check your email and password and try again."},
        {" \n\r\n", 3, false, "Login failed. Check your email and password and try again."},
    };
    for (const Case& c : cases) {
        const auto cli = stand_in({{"login", {{"stdout", c.stdout_text}, {"exitCode", c.exit_code}}}});
        const auto answer = login(cli);
        EXPECT_EQ(answer.ok(), c.succeeds) << c.stdout_text;
        EXPECT_EQ(answer.ok() ? *answer : answer.error_text(), c.text) << c.stdout_text;
    }
    EXPECT_TRUE(leftover_runs().empty());
}

TEST_F(LoginTest, ChecksComeInOrderBeforeAnyCliRuns) {
    struct Case {
        const char* email;
        const char* password;
        bool cli_present;
        const char* error;
    };
    // The first row breaks two rules at once, and the email is reported before the password. Its
    // address is made of blanks including the ideographic space U+3000, so trimming has to know
    // more than ASCII. In the third row the hyphen shows only after trimming; passed on after -e,
    // such an address could be taken for an option.
    const Case cases[] = {
        {" \u3000 ", "", true, "Email is required."},
        {"a@b", "", true, "Password is required."},
        {" -o@evil", "p", true, "Email must not start with a hyphen."},
        {"a@b", "p", false, "Corventis CLI not found. Install it first with: npm install -g corventis-cli"},
    };
    const auto cli = stand_in();
    for (const Case& c : cases) {
        // No path given: detection finds the stand-in on PATH, or nothing at all.
        ScopedEnv path{"PATH", c.cli_present ? cli.parent_path().string() : (scratch / "empty").string()};
        EXPECT_EQ(login_with_credentials(std::nullopt, c.email, c.password).error_text(), c.error) << c.email;
    }
    // Only detection's version probes ran.
    for (const Json& run : runs()) EXPECT_EQ(run["argv"], Json::array({"--version"}));
}

TEST_F(LoginTest, ClosedStandardInputIsABrokenPipeAndNoChildIsLeft) {
    const auto pid_file = scratch / "cli.pid";
    // The script writes its process id first, then closes its standard input. Using exec for sleep
    // keeps the same process id, so the number in the file is that of the process that must end.
    const auto cli = place_script(scratch / "cli", "corventis",
                                  "echo $$ > '" + pid_file.string() + "'; exec 0<&-; exec /bin/sleep 600\n");
    // More than a pipe holds, so the write is still going when the reader is gone.
    const std::string password(1 << 20, 'p');
    EXPECT_EQ(login(cli, "a@b", password).error_text(), "Failed to send credentials: Broken pipe (os error 32)");
    // The login can return before the test sees the file filled in, and converting an empty string
    // to a number would throw.
    ASSERT_TRUE(poll_until([&] { return !read_file(pid_file).empty(); }));
    const pid_t pid = std::stoi(read_file(pid_file));
    // The sleep would last ten minutes by itself, so its disappearance within the polling time
    // shows that the login ended it.
    EXPECT_TRUE(poll_until([&] { return !process_running(pid); }));
    EXPECT_TRUE(leftover_runs().empty());
}

// One 45-second wait for two ways a login hangs: a CLI that reads the password and waits on, and
// one that never reads, so that even writing the password cannot get past the deadline.
TEST_F(LoginTest, HangingLoginsEndAfterTheLoginWait) {
    const auto held_pid = scratch / "held.pid";
    // This CLI also starts a grandchild that keeps standard output open, so ending only the CLI
    // itself would leave a process and an open pipe behind.
    const auto waiting =
        stand_in({{"login",
                   {{"hang", true},
                    {"grandchildren", Json::array({{{"mode", "holdStdout"}, {"pidFile", held_pid.string()}}})}}}});
    const auto deaf_pid = scratch / "deaf.pid";
    // The shell becomes sleep with its standard input still open but unread. The 1 MiB password
    // then fills the pipe and the write can neither finish nor fail.
    const auto deaf =
        place_script(scratch / "deaf", "corventis", "echo $$ > '" + deaf_pid.string() + "'; exec /bin/sleep 600\n");

    // Both logins run at the same time, so the test waits for one time-out instead of two in a
    // row.
    auto waited = std::async(std::launch::async, [&] { return login(waiting); });
    auto unread = std::async(std::launch::async, [&] { return login(deaf, "a@b", std::string(1 << 20, 'p')); });
    const std::string timed_out = "Login timed out after 45s. Check your network connection and try again.";
    EXPECT_EQ(waited.get().error_text(), timed_out);
    EXPECT_EQ(unread.get().error_text(), timed_out);

    const auto logged = runs();
    ASSERT_EQ(logged.size(), 1u);
    // Three processes have to be gone: the waiting CLI, its grandchild and the deaf script.
    for (const pid_t pid : {logged[0]["pid"].get<pid_t>(), static_cast<pid_t>(std::stoi(read_file(held_pid))),
                            static_cast<pid_t>(std::stoi(read_file(deaf_pid)))})
        EXPECT_TRUE(poll_until([&] { return !process_running(pid); })) << pid;
    EXPECT_TRUE(leftover_runs().empty());
}

TEST_F(LoginTest, CandidateConfigFilesInOrder) {
    const auto config = scratch / "config";
    // The order matters to the checks below: entries 0 to 2 lie under the home folder and entries
    // 3 to 5 under the configuration folder.
    const std::vector<std::filesystem::path> base{home / ".corventis" / "config.json",
                                                  home / ".corventis" / "auth.json",
                                                  home / ".corventis" / "session.json",
                                                  config / "corventis-cli" / "config.json",
                                                  config / "corventis-cli-nodejs" / "Config" / "config.json",
                                                  config / "corventis-cli-nodejs" / "config.json"};
    EXPECT_EQ(cli_config_paths(), base);
    {
        ScopedEnv appdata{"APPDATA", "/srv/roaming"};
        auto with_appdata = base;
        // The APPDATA entries come after the six others, and here the nodejs folder comes before
        // the plain one, the reverse of the configuration folder's order.
        with_appdata.push_back("/srv/roaming/corventis-cli-nodejs/Config/config.json");
        with_appdata.push_back("/srv/roaming/corventis-cli/config.json");
        EXPECT_EQ(cli_config_paths(), with_appdata);
    }
    {
        // Relative folders would point into the current directory: never used.
        ScopedEnv appdata{"APPDATA", "roaming"};
        ScopedEnv relative_config{"XDG_CONFIG_HOME", "cfg"};
        auto fallback = base;
        // Only entries 3 to 5 depend on XDG_CONFIG_HOME. Each loses its configuration folder
        // prefix and is put under ~/.config, so entry 3 becomes
        // ~/.config/corventis-cli/config.json. The relative APPDATA adds nothing.
        for (std::size_t i = 3; i < 6; ++i) fallback[i] = home / ".config" / base[i].lexically_relative(config);
        EXPECT_EQ(cli_config_paths(), fallback);
    }
}

TEST_F(LoginTest, LogoutClearsTheLocalSessionWhateverTheCliSays) {
    const auto auth_file = home / ".corventis" / "auth.json";
    // With APPDATA naming the configuration folder, this file stands in the list twice.
    const auto twice_listed = scratch / "config" / "corventis-cli" / "config.json";
    const auto folder_candidate = home / ".corventis" / "session.json";
    struct Case {
        const char* name;
        bool cli_present;
        Json logout_behaviour;
        bool with_files;
        bool succeeds;
        std::string text;
    };
    const std::string not_on_path = "Corventis CLI not found on PATH.";
    // A logout succeeds when the CLI succeeds or when at least one file was deleted. A CLI's
    // non-blank success text is returned untouched, line feed included, and blank output becomes a
    // fixed text. A failure after files were deleted is quoted inside the success message, where
    // the braces in {cli_err} must survive as plain text. In the last row the only candidate
    // present is a folder, which does not count as deleted, so the failure stands.
    const Case cases[] = {
        {"no CLI, no file", false, nullptr, false, false, not_on_path},
        {"no CLI, files", false, nullptr, true, true,
         "Logged out (cleared local session; CLI logout reported: Corventis CLI not found on PATH.)."},
        {"blank output", true, {{"stdout", " \n\t"}}, true, true, "Logged out."},
        {"CLI output", true, {{"stdout", "Bye.\n"}}, false, true, "Bye.\n"},
        {"CLI failure, files",
         true,
         {{"stdout", "x {cli_err} y"}, {"exitCode", 1}},
         true,
         true,
         "Logged out (cleared local session; CLI logout reported: x {cli_err} y)."},
        {"CLI failure, nothing deleted", true, {{"stderr", "denied\n"}, {"exitCode", 1}}, false, false, "denied\n"},
    };
    // This makes the file under corventis-cli appear both as a configuration folder entry and as
    // an APPDATA entry. Meeting it a second time, already deleted, must not turn the logout into a
    // failure.
    ScopedEnv appdata{"APPDATA", (scratch / "config").string()};
    for (const Case& c : cases) {
        std::filesystem::create_directories(folder_candidate);  // a folder is not a file: it stays
        if (c.with_files) {
            write_file(auth_file, R"({"authToken":"t"})");
            write_file(twice_listed, R"({"token":"u"})");
        }
        std::optional<std::string> cli_path;
        if (c.cli_present) {
            cli_path =
                place_stand_in(
                    scratch / "cli", "corventis",
                    c.logout_behaviour.is_null() ? Json(nullptr) : Json{{"commands", {{"logout", c.logout_behaviour}}}})
                    .string();
        }
        ScopedEnv path{"PATH", (scratch / "empty").string()};
        const auto answer = run_logout(cli_path);
        EXPECT_EQ(answer.ok(), c.succeeds) << c.name;
        EXPECT_EQ(answer.ok() ? *answer : answer.error_text(), c.text) << c.name;
        // Checked for every row, also when the CLI fails: the local session must not outlive a
        // logout.
        EXPECT_FALSE(std::filesystem::exists(auth_file)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(twice_listed)) << c.name;
        EXPECT_TRUE(std::filesystem::is_directory(folder_candidate)) << c.name;
    }
    EXPECT_TRUE(leftover_runs().empty());
}

TEST_F(LoginTest, LogoutWhoseCliLeavesAHolderOnItsOutputEndsPromptly) {
    const auto held_pid = scratch / "held.pid";
    // The CLI itself exits after its text, but its grandchild still holds the output pipe, so a
    // logout that waited for end of file would wait for the grandchild too.
    const auto cli = place_stand_in(
        scratch / "cli", "corventis",
        Json{{"commands",
              {{"logout",
                {{"stdout", "Bye.\n"},
                 {"grandchildren", Json::array({{{"mode", "holdStdout"}, {"pidFile", held_pid.string()}}})}}}}}});
    // Running it in another thread lets the test put its own limit on the wait. If that limit is
    // missed, the future's destructor still waits for the logout before the test returns.
    auto logout = std::async(std::launch::async, [&] { return run_logout(cli.string()); });
    // Well inside the logout's 45 s time-out.
    ASSERT_EQ(logout.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto answer = logout.get();
    ASSERT_TRUE(answer.ok()) << answer.error_text();
    EXPECT_EQ(*answer, "Bye.\n");
    const pid_t holder = std::stoi(read_file(held_pid));
    // The process holding the output must be ended too, not merely ignored.
    EXPECT_TRUE(poll_until([&] { return !process_running(holder); })) << holder;
    EXPECT_TRUE(leftover_runs().empty());
}

// A fake terminal program that records its arguments and runs what follows its run option with
// no terminal, so the login window's script runs to its end. PATH holds only the scratch folder's
// bin, so no terminal program of this machine is found; scripts name the system's tools in full.
class LoginWindowTest : public LoginTest {
protected:
    // The arguments are written NUL-terminated to a .part file that is then renamed, so a test
    // that sees argv_file sees it complete. The shift drops the terminal's run option, and exec
    // runs the remaining words as the command.
    std::filesystem::path place_terminal(const std::string& name) {
        return place_script(scratch / "bin", name,
                            "printf '%s\\0' \"$@\" > '" + argv_file.string() + ".part'; /bin/mv '" +
                                argv_file.string() + ".part' '" + argv_file.string() +
                                "'; shift; exec \"$@\" < /dev/null\n");
    }
    // Call it only once argv_file exists. Splitting at NUL bytes keeps empty words and words with
    // line feeds whole, which matters because a whole script is one of them.
    std::vector<std::string> terminal_argv() const {
        std::vector<std::string> words;
        const std::string text = read_file(argv_file);
        for (std::size_t begin = 0, end; (end = text.find('\0', begin)) != std::string::npos; begin = end + 1)
            words.push_back(text.substr(begin, end - begin));
        return words;
    }
    const std::filesystem::path argv_file = scratch / "terminal.argv";
};

TEST_F(LoginWindowTest, CliPathTravelsAsOneArgument) {
    place_terminal("x-terminal-emulator");
    place_terminal("xterm");  // later in the order: not taken
    // The folder name has blanks, both kinds of quotes and an ampersand, which would break or
    // change the command if the path were pasted into script text.
    const auto cli = place_stand_in(scratch / "odd dir 'quoted' & \"more\"", "corventis");
    const auto answer = launch_login(cli.string());
    ASSERT_TRUE(answer.ok()) << answer.error_text();
    EXPECT_EQ(*answer, "Login window opened. Complete login there, then click Refresh status.");

    ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(argv_file); }));
    // After the script, sh -c takes the next word as $0 and the one after it as $1, so the path
    // reaches the script as a parameter and is never parsed as shell code.
    EXPECT_EQ(terminal_argv(),
              (std::vector<std::string>{"-e", "/bin/sh", "-c", std::string(kLoginWindowScript), "sh", cli.string()}));
    // The CLI ran its interactive login with the context variables.
    ASSERT_TRUE(poll_until([&] { return !runs().empty(); }));
    const Json run = runs()[0];
    EXPECT_EQ(run["argv"], Json::array({"login"}));
    EXPECT_EQ(run["context"]["CORVENTIS_SOURCE_PRODUCT_ID"], "corventis-trevalune");
    EXPECT_EQ(run["context"].size(), 6u);
}

TEST_F(LoginWindowTest, TerminalProgramsAreTriedInOrder) {
    const auto cli = place_stand_in(scratch / "cli", "corventis");
    // No terminal program has been placed yet, so the error lists the whole search order.
    EXPECT_EQ(launch_login(cli.string()).error_text(),
              "Failed to open login terminal: no terminal emulator found (tried x-terminal-emulator, gnome-terminal, "
              "konsole, xterm)");
    // The terminal later in the search order is placed first, so the result cannot come from the
    // order of creation.
    place_terminal("xterm");
    place_terminal("gnome-terminal");
    ASSERT_TRUE(launch_login(cli.string()).ok());
    ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(argv_file); }));
    // The first word is the run option, which tells which program was started: gnome-terminal gets
    // a double hyphen.
    EXPECT_EQ(terminal_argv().at(0), "--");
    ASSERT_TRUE(poll_until([&] { return !runs().empty(); }));  // the window's login ran before the folder goes

    ScopedEnv path{"PATH", (scratch / "empty").string()};
    // Neither a CLI nor a terminal can be found on this PATH, and the missing CLI is the one
    // reported, so the CLI is looked up first.
    EXPECT_EQ(launch_login(std::nullopt).error_text(),
              "Corventis CLI not found. Install it first with: npm install -g corventis-cli");
}

}  // namespace
}  // namespace trevalune::cli

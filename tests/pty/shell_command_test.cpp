/*
 * Checks how spawn options become a program, its argv, a working directory and an environment.
 * Each test hands build_shell_command its options and a base environment, then compares fields of
 * the result. A folder reaches the shell in one of two ways, through working_directory or through
 * PowerShell's own arguments, and no row of the table uses both.
 */
#include "pty/shell_command.h"

#include <gtest/gtest.h>

#include "test_support/scratch_dir.h"

namespace trevalune::pty {
namespace {
using Strings = std::vector<std::string>;
using testing::ScopedEnv;

// Sets only the shell and the folder, so args and env stay absent unless a test fills them in.
PtySpawnOptions with_shell(std::optional<std::string> shell, std::optional<std::string> cwd = std::nullopt) {
    PtySpawnOptions options;
    options.shell = std::move(shell);
    options.cwd = std::move(cwd);
    return options;
}

TEST(ShellCommand, ShellIsTheOptionUnchangedElseTheDefaultShellRule) {
    // The blanks around the value show the difference: the fallback drops them, while those of a
    // given shell stay in the program name.
    const ScopedEnv shell_variable("SHELL", " /bin/zsh\t");
    EXPECT_EQ(build_shell_command(with_shell(" /bin/bash "), {}).program, " /bin/bash ");
    // An empty string is still a given shell, so SHELL is not consulted.
    EXPECT_EQ(build_shell_command(with_shell(""), {}).program, "");
    const ShellCommand fallback = build_shell_command(with_shell(std::nullopt), {});
    EXPECT_EQ(fallback.program, "/bin/zsh");
    EXPECT_EQ(fallback.argv, Strings{"/bin/zsh"});
}

TEST(ShellCommand, WorkingDirectoryAndShellSpecificArguments) {
    struct Case {
        std::string shell;
        std::optional<std::string> cwd;
        Strings argv_after_shell;
        std::optional<std::string> working_directory;
    };
    // A missing, blank or "." folder means no move. Others lose the blanks at their ends only, so
    // a relative path stays relative. The file name picks the PowerShell form, not a folder called
    // powershell on the way: pwsh takes the path as an argument of its own, while PowerShell gets
    // it inside a quoted command, where the quote in it's must be doubled.
    const Case cases[] = {
        {"/bin/bash", std::nullopt, {}, std::nullopt},
        {"/bin/bash", ".", {}, std::nullopt},
        {"/bin/bash", " \t ", {}, std::nullopt},
        {"/bin/bash", "  /srv/app \n", {}, "/srv/app"},
        {"/bin/bash", "./relative", {}, "./relative"},
        // Only PowerShell, which runs here as pwsh, moves by its own arguments.
        {"/usr/bin/pwsh", "/w/it's", {"-NoLogo", "-NoExit", "-WorkingDirectory", "/w/it's"}, std::nullopt},
        {"/opt/microsoft/powershell/7/pwsh", "/w", {"-NoLogo", "-NoExit", "-WorkingDirectory", "/w"}, std::nullopt},
        {"/usr/local/bin/PowerShell",
         "/w/it's",
         {"-NoLogo", "-NoExit", "-Command", "Set-Location -LiteralPath '/w/it''s'"},
         std::nullopt},
        {"/usr/bin/pwsh", ".", {}, std::nullopt},
        // No POSIX shell takes cmd.exe's "/Q /K": a path with "/cmd" in it is an ordinary shell.
        {"/home/u/cmder/bash", "/w", {}, "/w"},
        // POSIX paths are not rewritten: backslashes and "//?/" stay.
        {"/bin/sh", "//?/odd\\dir", {}, "//?/odd\\dir"},
    };
    for (const Case& c : cases) {
        const ShellCommand command = build_shell_command(with_shell(c.shell, c.cwd), {});
        Strings expected{c.shell};
        expected.insert(expected.end(), c.argv_after_shell.begin(), c.argv_after_shell.end());
        EXPECT_EQ(command.argv, expected) << c.shell << " in " << c.cwd.value_or("(none)");
        EXPECT_EQ(command.working_directory, c.working_directory) << c.shell << " in " << c.cwd.value_or("(none)");
    }
}

TEST(ShellCommand, ArgsComeAfterTheShellSpecificArguments) {
    PtySpawnOptions options = with_shell("/usr/bin/pwsh", "/w");
    // PowerShell reads everything after -Command as command text, so its own switches have to
    // stand before the page's arguments.
    options.args = Strings{"-Command", "echo hi"};
    EXPECT_EQ(build_shell_command(options, {}).argv,
              (Strings{"/usr/bin/pwsh", "-NoLogo", "-NoExit", "-WorkingDirectory", "/w", "-Command", "echo hi"}));
}

TEST(ShellCommand, EnvironmentIsBaseThenEnvThenTerminalVariables) {
    PtySpawnOptions options = with_shell("/bin/sh");
    // One entry for each rule: PATH overrides the base, path differs from it only in case, TERM
    // loses to the terminal's value and NEW is simply added.
    options.env = Environment{{"PATH", "/page/bin"}, {"path", "lower"}, {"TERM", "vt100"}, {"NEW", "1"}};
    const Environment base{{"HOME", "/h"}, {"PATH", "/usr/bin"}, {"COLORTERM", "24bit"}};
    // A later layer changes a value but not its place: COLORTERM stays third, as in the base, and
    // TERM keeps the place that env gave it.
    EXPECT_EQ(build_shell_command(options, base).environment,
              (Environment{{"HOME", "/h"},
                           {"PATH", "/page/bin"},  // replaced in place
                           {"COLORTERM", "truecolor"},
                           {"path", "lower"},  // names are case-sensitive here
                           {"TERM", "xterm-256color"},
                           {"NEW", "1"}}));
}

}  // namespace
}  // namespace trevalune::pty

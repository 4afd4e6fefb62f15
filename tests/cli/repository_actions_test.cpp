/*
 * Checks how a repository action turns into a corventis command line and how that command is run.
 * The first test calls repository_arguments alone. The second runs run_ostrel_repo_command on a
 * shell script standing in for the CLI, whose log shows the arguments and folder it got, or by its
 * absence that it was not started. A non-zero exit turns the command's output into the error text.
 */
#include "cli/repository_actions.h"

#include <gtest/gtest.h>

#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace trevalune::cli {
namespace {
namespace fs = std::filesystem;
using trevalune::testing::read_file;
using trevalune::testing::ScopedEnv;
using trevalune::testing::ScratchDir;
using trevalune::testing::write_file;

using Args = std::vector<std::string>;

TEST(RepositoryArguments, ShapesAndInputChecks) {
    const std::string dir = "/p";
    const std::optional<std::string> none;
    struct Case {
        std::string action;
        std::optional<std::string> name, visibility;
        // nullopt where the action must be refused with error.
        std::optional<Args> args;
        std::string error;
    };
    // Names are trimmed, but actions and visibilities must match exactly. A blank name counts as
    // none, which push accepts and pull does not. A leading "-" is refused because the CLI could
    // read such a name as an option; status ignores both values, so "-x" and "bogus" pass there.
    const Case cases[] = {
        {"status", "-x", "bogus", Args{"repo", "status"}, ""},
        {"list", none, none, Args{"repo", "list"}, ""},
        {"push", none, none, Args{"repo", "push", dir, "--yes", "--visibility", "private"}, ""},
        {"push", "  ", "public", Args{"repo", "push", dir, "--yes", "--visibility", "public"}, ""},
        {"push", " game ", "restricted",
         Args{"repo", "push", dir, "--yes", "--visibility", "restricted", "--name", "game"}, ""},
        {"push", none, " public", std::nullopt, "Visibility must be private, restricted, or public."},
        {"push", none, "Public", std::nullopt, "Visibility must be private, restricted, or public."},
        {"push", "--force", none, std::nullopt, "Repository name must not begin with \"-\"."},
        {"pull", " game ", none, Args{"repo", "pull", "game", "--output", dir}, ""},
        {"pull", " ", none, std::nullopt, "Repository name is required for pull."},
        {"pull", "-o", none, std::nullopt, "Repository name must not begin with \"-\"."},
        {"Status", none, none, std::nullopt, "Unsupported Ostrel repository action."},
        {"push ", none, none, std::nullopt, "Unsupported Ostrel repository action."},
    };
    for (const Case& c : cases) {
        const auto args = repository_arguments(c.action, dir, c.name, c.visibility);
        if (c.args)
            EXPECT_EQ(args.value(), *c.args) << c.action;
        else
            EXPECT_EQ(args.error_text(), c.error) << c.action;
    }
}

// A stand-in CLI that logs its argv and folder, prints a line, and exits as told.
class RepositoryRunTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    ScopedEnv root_env{"CORVENTIS_TREVALUNE_RUNTIME_ROOT", (scratch / "rt").string()};
    const fs::path cli = scratch / "bin/corventis";
    const fs::path log = scratch / "cli.log";

    void SetUp() override {
        // printf repeats its format for every argument, so each ends in a bar, and pwd -P adds the
        // resolved folder to the same line. Getting the colour codes out needs an sh whose echo
        // expands \033, as dash's does.
        write_file(cli, "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + log.string() + "'; pwd -P >> '" + log.string() +
                            "'\necho \"\\033[32mdone\\033[0m\"\necho warn >&2\nexit \"${REPO_EXIT:-0}\"\n");
        fs::permissions(cli, fs::perms::owner_all);
        fs::create_directories(scratch / "project");
    }
};

TEST_F(RepositoryRunTest, RunsInTheCanonicalProjectAndPassesTheOutputOn) {
    fs::create_directory_symlink(scratch / "project", scratch / "via-link");
    const auto pushed = run_ostrel_repo_command(cli.string(), "push", "  " + (scratch / "via-link").string() + " ",
                                                std::string("game"), std::nullopt);
    ASSERT_TRUE(pushed) << pushed.error_text();
    // Standard output comes first, then standard error, with the colour codes left in.
    EXPECT_EQ(*pushed, "\033[32mdone\033[0m\nwarn\n");
    const std::string project = (scratch / "project").string();
    // The link is resolved both in the argument and in the folder the CLI runs in, which is the
    // last field.
    EXPECT_EQ(read_file(log), "repo|push|" + project + "|--yes|--visibility|private|--name|game|" + project + "\n");

    const ScopedEnv failing("REPO_EXIT", "1");
    EXPECT_EQ(run_ostrel_repo_command(cli.string(), "status", project, std::nullopt, std::nullopt).error_text(),
              "\033[32mdone\033[0m\nwarn\n");

    // Bad input runs no CLI at all.
    fs::remove(log);
    // Both the action and the folder are bad; the answer is about the folder, so that is checked
    // first.
    EXPECT_TRUE(
        run_ostrel_repo_command(cli.string(), "bogus", (scratch / "missing").string(), std::nullopt, std::nullopt)
            .error_text()
            .starts_with("Invalid project directory: No such file or directory"));
    write_file(scratch / "a-file", "x");
    EXPECT_EQ(run_ostrel_repo_command(cli.string(), "status", (scratch / "a-file").string(), std::nullopt, std::nullopt)
                  .error_text(),
              "Project path must be an existing directory.");
    EXPECT_EQ(run_ostrel_repo_command(cli.string(), "pull", project, std::string("-rf"), std::nullopt).error_text(),
              "Repository name must not begin with \"-\".");
    // The stub would have made the log again had any of these calls started it.
    EXPECT_FALSE(fs::exists(log));
}

}  // namespace
}  // namespace trevalune::cli

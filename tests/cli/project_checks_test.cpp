/*
 * Runs a project's own lint script through run_stabilize_in_dir, either on a sandbox copy or in
 * the project itself, and checks the outcome. The runtime root is moved into the scratch folder,
 * so sandbox runs land under rt/runs and each test can look there for leftovers. A script that
 * exits non-zero is still a good result with success false; an error means the check was refused
 * or stopped. The scripts need node, npm and a shell.
 */
#include "cli/project_checks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "cli_fixture.h"
#include "support/json.h"
#include "test_support/files.h"
#include "test_support/poll_until.h"
#include "test_support/scratch_dir.h"

namespace trevalune::cli {
namespace {
namespace fs = std::filesystem;
using trevalune::testing::entries_of;
using trevalune::testing::read_file;
using trevalune::testing::ScopedEnv;
using trevalune::testing::ScratchDir;
using trevalune::testing::write_file;

// The lint script prints its folder and the sorted names it can see, then exits with its code.
constexpr const char* kPrintingLint =
    "node -e \"const fs=require('fs');console.log(process.cwd());console.log(fs.readdirSync('.').sort().join(','));"
    "process.exit(Number(process.env.LINT_EXIT||0))\"";

class ProjectChecksTest : public ::testing::Test {
protected:
    // Declared first because root_env and project are built from it; members are destroyed in
    // reverse, so the folder outlives them.
    ScratchDir scratch;
    ScopedEnv root_env{"CORVENTIS_TREVALUNE_RUNTIME_ROOT", (scratch / "rt").string()};
    const fs::path project = scratch / "project";

    // scripts goes in raw between the braces, so callers pass quoted keys and values. .git and
    // node_modules are there to tell a sandbox copy, which lacks them, from the project itself.
    void write_project(const std::string& scripts) {
        write_file(project / "package.json", "{\"name\":\"p\",\"scripts\":{" + scripts + "}}");
        write_file(project / "src/a.ts", "a");
        write_file(project / ".git/HEAD", "ref");
        write_file(project / "node_modules/dep/index.js", "x");
    }
    std::vector<std::string> leftover_runs() const {
        return fs::exists(scratch / "rt/runs") ? entries_of(scratch / "rt/runs") : std::vector<std::string>{};
    }
};

TEST_F(ProjectChecksTest, NoCheckScriptIsSkipped) {
    write_project("\"dev\":\"vite\"");
    const auto result = run_stabilize_in_dir(project.string(), StabilizeIn::sandbox);
    ASSERT_TRUE(result) << result.error_text();
    EXPECT_EQ(to_compact_json(to_json(*result)),
              "{\"output\":\"No lint/typecheck script in package.json \xe2\x80\x94 skipped\",\"success\":true}");
    EXPECT_EQ(leftover_runs(), std::vector<std::string>{});
    // In project mode a missing folder is a skip as well; in sandbox mode it is an error, as
    // RefusalsAndTheGrowthGuard shows.
    EXPECT_EQ(run_stabilize_in_dir((scratch / "missing").string(), StabilizeIn::project)->output,
              "No lint/typecheck script in package.json \xe2\x80\x94 skipped");
}

TEST_F(ProjectChecksTest, SandboxRunsOnTheCopyAndLeavesNothing) {
    // dump() adds the quotes and escapes those inside the command, which would otherwise end the
    // JSON string early.
    write_project("\"lint\":" + Json(kPrintingLint).dump());
    const auto before = read_file(project / "package.json");
    const auto passed = run_stabilize_in_dir("  " + project.string() + " ", StabilizeIn::sandbox);
    ASSERT_TRUE(passed) << passed.error_text();
    EXPECT_TRUE(passed->success);
    EXPECT_TRUE(passed->output.starts_with("[sandbox] $ npm run lint\n")) << passed->output;
    // The script saw a folder named workspace holding only package.json and src.
    EXPECT_NE(passed->output.find("/workspace\npackage.json,src\n"), std::string::npos) << passed->output;
    EXPECT_NE(passed->output.find((scratch / "rt/runs/stabilize-").string()), std::string::npos) << passed->output;
    EXPECT_EQ(leftover_runs(), std::vector<std::string>{});
    EXPECT_EQ(read_file(project / "package.json"), before);

    // Without the sandbox the script runs in the project itself; a failing script is an outcome.
    const ScopedEnv failing("LINT_EXIT", "1");
    const auto failed = run_stabilize_in_dir(project.string(), StabilizeIn::project);
    ASSERT_TRUE(failed) << failed.error_text();
    EXPECT_FALSE(failed->success);
    EXPECT_TRUE(failed->output.starts_with("$ npm run lint\n")) << failed->output;
    // Here the script prints the project's own path, and the listing has .git and node_modules
    // again.
    EXPECT_NE(failed->output.find(project.string() + "\n.git,node_modules,package.json,src\n"), std::string::npos)
        << failed->output;
    EXPECT_EQ(leftover_runs(), std::vector<std::string>{});
}

TEST_F(ProjectChecksTest, CheckWhoseScriptLeavesAHolderOnItsOutputEndsPromptly) {
    const auto held = scratch / "held.pid";
    // The background sleep inherits the script's output, so a reader waiting for end of file would
    // hang for 7101 seconds after the script exits. $! is the sleep's process id, kept in held to
    // look for it later.
    write_project("\"lint\":" + Json("sleep 7101 & echo $! > '" + held.string() + "'; echo started").dump());
    auto check =
        std::async(std::launch::async, [&] { return run_stabilize_in_dir(project.string(), StabilizeIn::sandbox); });
    // Far below the check's 600 s time-out.
    ASSERT_EQ(check.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto result = check.get();
    ASSERT_TRUE(result) << result.error_text();
    EXPECT_TRUE(result->success) << result->output;
    EXPECT_NE(result->output.find("started\n"), std::string::npos) << result->output;
    const pid_t holder = std::stoi(read_file(held));
    // The sleep must be ended too, not merely left behind; polling allows for the moment it takes
    // to vanish.
    EXPECT_TRUE(trevalune::testing::poll_until([&] { return !trevalune::testing::process_running(holder); })) << holder;
    EXPECT_EQ(leftover_runs(), std::vector<std::string>{});
}

TEST_F(ProjectChecksTest, RefusalsAndTheGrowthGuard) {
    EXPECT_EQ(run_stabilize_in_dir(" \t", StabilizeIn::sandbox).error_text(), "Workspace root is empty");
    EXPECT_TRUE(run_stabilize_in_dir((scratch / "missing").string(), StabilizeIn::sandbox)
                    .error_text()
                    .starts_with("Workspace cannot be resolved: No such file or directory"));
    write_file(scratch / "a-file", "x");
    EXPECT_EQ(run_stabilize_in_dir((scratch / "a-file").string(), StabilizeIn::sandbox).error_text(),
              "Workspace root must be a real directory");
    write_file(project / "package.json", "{");
    EXPECT_TRUE(run_stabilize_in_dir(project.string(), StabilizeIn::sandbox)
                    .error_text()
                    .starts_with("Invalid package.json: "));
    // package.json is still malformed, yet the link is what gets reported: the copy's refusal
    // comes before the parse error.
    fs::create_symlink("/etc/hostname", project / "link");
    EXPECT_EQ(run_stabilize_in_dir(project.string(), StabilizeIn::sandbox).error_text(),
              "Workspace sandbox rejects link entry: " + (project / "link").string());
    fs::remove(project / "link");

    // A script that makes the copy grow by more than 1 GiB (a sparse file counts in full) is ended.
    write_project(
        "\"lint\":\"node -e \\\"require('fs').truncateSync(require('fs').openSync('grown','w') && 'grown', 1073741825);"
        "setTimeout(()=>{}, 120000)\\\"\"");
    // 1073741825 is 1 GiB plus one byte. The timer keeps node alive for two minutes, so the guard
    // has a running script to end, and the outcome is an error rather than a result with success
    // false.
    const auto stopped = run_stabilize_in_dir(project.string(), StabilizeIn::sandbox);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(
        stopped.error_text().starts_with("Trevalune terminated the subprocess to protect local disk capacity: "))
        << stopped.error_text();
    EXPECT_EQ(leftover_runs(), std::vector<std::string>{});
}

}  // namespace
}  // namespace trevalune::cli

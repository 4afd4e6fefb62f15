/*
 * Turns a repository action into CLI arguments and runs the CLI with them in the project's folder.
 * run_ostrel_repo_command resolves the folder first, because its canonical path is both an
 * argument and the working directory, then has repository_arguments check the rest, and only then
 * looks for the CLI. Bad input therefore comes back as an error with no process started.
 */
#include "cli/repository_actions.h"

#include "cli/cli_discovery.h"
#include "cli/cli_wrapper.h"
#include "cli/supervised_runner.h"
#include "platform/canonical_path.h"
#include "platform/file_status.h"
#include "support/unicode.h"

namespace trevalune::cli {
namespace fs = std::filesystem;

namespace {

// A name the CLI would take for one of its options is refused before any CLI runs.
Result<std::string> checked_name(const std::string& name) {
    // Callers pass the trimmed name, so " -x" is refused as well.
    if (name.starts_with('-')) return Error::of("Repository name must not begin with \"-\".");
    return name;
}

}  // namespace

Result<std::vector<std::string>> repository_arguments(std::string_view action, const std::string& project_directory,
                                                      const std::optional<std::string>& repository_name,
                                                      const std::optional<std::string>& visibility) {
    const std::string name = repository_name ? std::string(trim_white_space(*repository_name)) : std::string();
    // These two take no further input, so a name or visibility given with them is ignored, not
    // checked.
    if (action == "status" || action == "list") return std::vector<std::string>{"repo", std::string(action)};
    if (action == "push") {
        // An absent visibility means private, but a given one must match exactly: an empty string
        // or "Public" is refused.
        const std::string chosen = visibility.value_or("private");
        if (chosen != "private" && chosen != "restricted" && chosen != "public")
            return Error::of("Visibility must be private, restricted, or public.");
        std::vector<std::string> args{"repo", "push", project_directory, "--yes", "--visibility", chosen};
        // The name is optional for a push: " demo " adds --name demo, while a blank one adds
        // nothing. A pull needs it.
        if (!name.empty()) {
            TRY_ASSIGN(std::string checked, checked_name(name));
            args.insert(args.end(), {"--name", std::move(checked)});
        }
        return args;
    }
    if (action == "pull") {
        if (name.empty()) return Error::of("Repository name is required for pull.");
        TRY_ASSIGN(std::string checked, checked_name(name));
        return std::vector<std::string>{"repo", "pull", std::move(checked), "--output", project_directory};
    }
    return Error::of("Unsupported Ostrel repository action.");
}

Result<std::string> run_ostrel_repo_command(const std::optional<std::string>& cli_path, std::string_view action,
                                            std::string_view root_path,
                                            const std::optional<std::string>& repository_name,
                                            const std::optional<std::string>& visibility) {
    auto canonical = platform::canonical_path(std::string(trim_white_space(root_path)));
    if (!canonical) return Error::of("Invalid project directory: " + canonical.error_text());
    if (!platform::is_folder(*canonical)) return Error::of("Project path must be an existing directory.");
    const std::string directory = utf8_lossy(canonical->string());
    TRY_ASSIGN(const std::vector<std::string> args,
               repository_arguments(action, directory, repository_name, visibility));

    ProcessCommand command = build_cli_command(resolve_cli_command(cli_path), args);
    command.working_directory = directory;
    TRY_ASSIGN(CommandOutcome outcome,
               run_command_status_with_timeout_and_storage(command, kRepositoryTimeoutSecs, std::nullopt));
    // The CLI's own output becomes the error text, so the caller sees what the CLI said about the
    // failure.
    if (!outcome.success) return Error::of(std::move(outcome.output));
    return std::move(outcome.output);
}

}  // namespace trevalune::cli

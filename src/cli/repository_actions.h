#pragma once
// Ostrel repository actions as "repo" subcommands of the Corventis CLI, run in the project folder.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace trevalune::cli {

inline constexpr std::uint64_t kRepositoryTimeoutSecs = 300;

// The CLI arguments of an action after every input check; no CLI is resolved or run here.
Result<std::vector<std::string>> repository_arguments(std::string_view action, const std::string& project_directory,
                                                      const std::optional<std::string>& repository_name,
                                                      const std::optional<std::string>& visibility);

// Checks every input, then runs the CLI through its wrapper for up to 300 s. The CLI's output is
// the result when it exits 0 and the error otherwise.
Result<std::string> run_ostrel_repo_command(const std::optional<std::string>& cli_path, std::string_view action,
                                            std::string_view root_path,
                                            const std::optional<std::string>& repository_name,
                                            const std::optional<std::string>& visibility);

}  // namespace trevalune::cli

/*
 * Packs a tool path and its arguments into environment variables around one fixed shell script, so
 * none of them needs shell quoting.
 */
#include "cli/cli_wrapper.h"

namespace trevalune::cli {

ProcessCommand build_cli_command(std::string_view tool, std::span<const std::string> args) {
    ProcessCommand command;
    command.program = "/bin/sh";
    command.arguments = {"-c", std::string(kCliWrapperScript)};
    command.environment.emplace_back(kCliExecutableVariable, tool);
    command.environment.emplace_back(kCliArgumentCountVariable, std::to_string(args.size()));
    // Suffixes start at 0 because the script counts from there: two arguments give a count of 2
    // and the suffixes 0 and 1.
    for (std::size_t i = 0; i < args.size(); ++i)
        command.environment.emplace_back(std::string(kCliArgumentVariablePrefix) + std::to_string(i), args[i]);
    for (const auto& [name, value] : kCliContextVariables) command.environment.emplace_back(name, value);
    return command;
}

}  // namespace trevalune::cli

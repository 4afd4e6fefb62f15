#pragma once
// A prepared outside-program run, not yet started: what the supervised runner is handed.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trevalune::cli {

struct ProcessCommand {
    std::string program;                 // a name without "/" is looked up on PATH
    std::vector<std::string> arguments;  // after the program name
    // Set on top of this process's environment, in this order; a later one replaces an earlier one.
    std::vector<std::pair<std::string, std::string>> environment;
    std::optional<std::string> working_directory;  // not set: this process's directory
};

}  // namespace trevalune::cli

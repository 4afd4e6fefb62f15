#pragma once
// This process's environment, read here alone, and the environments handed to child processes:
// variables in order, names case-sensitive as everywhere on POSIX.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trevalune::platform {

using Environment = std::vector<std::pair<std::string, std::string>>;

// This process's environment, in the order the system keeps it, less the variables it set for
// itself with set_own_variable.
Environment process_environment();

// The value of an environment variable of this process; nullopt when unset. An empty value is
// returned as "".
std::optional<std::string> environment_variable(const char* name);

// This process's PATH, for a program search; "" when unset.
std::string program_search_path();

// Sets `name` to `value` in this process's environment, unless it is set already: for this process
// and the helper processes its toolkit starts with that environment (the web engine's). The
// environments handed to child programs leave it out. Call it before any thread starts.
void set_own_variable(const char* name, const char* value);

// Sets `name` to `value`, replacing a variable of the same name in place.
void set_variable(Environment& environment, std::string_view name, std::string value);

// The value of `name`, when set.
const std::string* find_variable(const Environment& environment, std::string_view name);

}  // namespace trevalune::platform

#pragma once
// Finding a program the way a shell does: through the directories of a PATH value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"

namespace trevalune::platform {

// What a PATH search takes: an existing regular file this process may execute.
bool is_executable_file(const std::string& path);

// The first "{directory}/{name}" of `path_list` (":"-separated) that is an executable file.
// Empty and relative entries are skipped; there is no list of extensions to try.
std::optional<std::string> find_on_path(std::string_view name, std::string_view path_list);

// Every such file, in the order of `path_list` (a directory listed twice gives its file twice).
std::vector<std::string> find_all_on_path(std::string_view name, std::string_view path_list);

// What exec should run for `program`: a name without a slash is looked up on the environment's
// PATH ("/bin:/usr/bin" when it has none); a path, or a name not found, stays as it is, so exec
// reports the system's error for it.
std::string program_to_exec(const std::string& program, const Environment& environment);

}  // namespace trevalune::platform

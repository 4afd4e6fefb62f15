#pragma once
// The processes below one process, found through the parent links of /proc/*/stat.

#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

namespace trevalune::pty {

// The parent pid of a /proc/<pid>/stat text: field 4, read after the last ')' (the command name
// in field 2 may itself hold blanks and parentheses).
std::optional<pid_t> parent_pid_from_stat(std::string_view stat);

// Every living descendant of `root` (children, their children, ...), parents before children.
std::vector<pid_t> process_descendants(pid_t root);

}  // namespace trevalune::pty

#pragma once
// The processes below one process, found through the parent links of /proc/*/stat.

#include <sys/types.h>

#include <vector>

namespace trevalune::platform {

// Every living descendant of `root` (children, their children, ...), parents before children.
std::vector<pid_t> process_descendants(pid_t root);

}  // namespace trevalune::platform

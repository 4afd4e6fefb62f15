/*
 * Finds the processes below `root` by reading /proc once into a map from parent to children, then
 * walking that map down from `root`. No process is asked for its children directly, as stat names
 * only the parent. The result leaves out `root` itself and is empty when /proc cannot be opened.
 */
#include "platform/process_tree.h"

#include <dirent.h>

#include <charconv>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/proc_stat.h"

namespace trevalune::platform {
namespace {

// Also sorts out the entries of /proc that are no process, such as "self" or "meminfo".
std::optional<pid_t> parse_pid(std::string_view text) {
    pid_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

}  // namespace

std::vector<pid_t> process_descendants(pid_t root) {
    std::unordered_multimap<pid_t, pid_t> children_of;
    DIR* directory = ::opendir("/proc");  // close-on-exec in glibc
    if (!directory) return {};
    while (const dirent* entry = ::readdir(directory)) {
        const auto pid = parse_pid(entry->d_name);
        if (!pid) continue;
        // A process gone since its entry was listed has no stat and is skipped.
        if (const auto stat = read_proc_stat_at(::dirfd(directory), entry->d_name))
            children_of.emplace(stat->parent_pid, *pid);
    }
    ::closedir(directory);

    std::vector<pid_t> found;
    std::vector<pid_t> frontier{root};
    while (!frontier.empty()) {
        const pid_t parent = frontier.back();
        frontier.pop_back();
        const auto [first, last] = children_of.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            // Recorded before its own children are looked up, so a parent stands ahead of its
            // descendants in the result.
            found.push_back(it->second);
            frontier.push_back(it->second);
        }
    }
    return found;
}

}  // namespace trevalune::platform

/*
 * Makes one pass over /proc to map each parent to its children, then walks that map down from the
 * root. A numeric directory name is taken as a pid, and its stat text supplies the parent.
 * Processes that vanish during the pass are skipped, so the result is a snapshot that can be out
 * of date on return; the root itself is not added as a starting point.
 */
#include "pty/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <string>
#include <unordered_map>

#include "platform/unique_fd.h"

namespace trevalune::pty {
namespace {

// from_chars stops quietly at the first character that is no digit, so the end is compared too:
// "12a" and "self" are both refused.
std::optional<pid_t> parse_pid(std::string_view text) {
    pid_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

std::optional<pid_t> read_parent_pid(int proc_fd, const char* pid_name) {
    const std::string path = std::string(pid_name) + "/stat";
    platform::UniqueFd file(::openat(proc_fd, path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return std::nullopt;  // the process is already gone
    // Only the first four fields are needed, so a longer text may be cut off here.
    std::array<char, 1024> buffer{};
    const ssize_t length = ::read(file.get(), buffer.data(), buffer.size());
    if (length <= 0) return std::nullopt;
    return parent_pid_from_stat(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
}

}  // namespace

std::optional<pid_t> parent_pid_from_stat(std::string_view stat) {
    // For "42 (a) b) S 7 42" the last ')' leaves " S 7 42"; skipping the state and its blank
    // leaves "7 42", and the field is 7.
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    // After ") ": the state (field 3), a blank, then the parent pid (field 4).
    std::string_view rest = stat.substr(close + 1);
    const std::size_t state = rest.find_first_not_of(' ');
    if (state == std::string_view::npos) return std::nullopt;
    rest = rest.substr(state);
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    rest = rest.substr(blank + 1);
    const std::size_t end = rest.find(' ');
    const std::string_view field = rest.substr(0, end);
    pid_t value = 0;
    // Zero is accepted here, unlike in parse_pid, since a process at the top has parent 0.
    const auto [last, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || last != field.data() + field.size()) return std::nullopt;
    return value;
}

std::vector<pid_t> process_descendants(pid_t root) {
    std::unordered_multimap<pid_t, pid_t> children_of;
    DIR* directory = ::opendir("/proc");  // close-on-exec in glibc
    // An unreadable /proc looks the same to the caller as a root without children.
    if (!directory) return {};
    while (const dirent* entry = ::readdir(directory)) {
        const auto pid = parse_pid(entry->d_name);
        if (!pid) continue;
        if (const auto parent = read_parent_pid(::dirfd(directory), entry->d_name)) children_of.emplace(*parent, *pid);
    }
    ::closedir(directory);

    std::vector<pid_t> found;
    // Used as a stack. A pid enters `found` before its own children are looked up, which keeps
    // parents first: with 11 below 10 and 13 below 11, the result is 11, 13.
    std::vector<pid_t> frontier{root};
    while (!frontier.empty()) {
        const pid_t parent = frontier.back();
        frontier.pop_back();
        const auto [first, last] = children_of.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
            frontier.push_back(it->second);
        }
    }
    return found;
}

}  // namespace trevalune::pty

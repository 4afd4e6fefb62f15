/*
 * Reads a process's stat line and picks fields out of it by number. `stat_field` does the
 * splitting, the typed getters convert what it finds, and `parse_proc_stat` accepts a line only if
 * state, parent and start time are all well formed. A missing process and a malformed line both
 * end as nullopt.
 */
#include "platform/proc_stat.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <string>

#include "platform/unique_fd.h"

namespace trevalune::platform {
namespace {

// The whole field has to be the number: "12x", an empty field or a value too large for `Number`
// gives nullopt.
template <typename Number>
std::optional<Number> parse_number(std::optional<std::string_view> field) {
    if (!field || field->empty()) return std::nullopt;
    Number value{};
    const auto [end, error] = std::from_chars(field->data(), field->data() + field->size(), value);
    if (error != std::errc() || end != field->data() + field->size()) return std::nullopt;
    return value;
}

}  // namespace

// With "7 (a) b) S 1", the last ")" leaves " S 1", so field 3 is "S" and field 4 is "1". Asking
// for field 5 finds only the end and gives nullopt.
std::optional<std::string_view> stat_field(std::string_view stat, int number) {
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos || number < 3) return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    for (int field = 3;; ++field) {
        const std::size_t begin = rest.find_first_not_of(" \n");
        if (begin == std::string_view::npos) return std::nullopt;
        rest = rest.substr(begin);
        const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        if (field == number) return rest.substr(0, end);
        rest = rest.substr(end);
    }
}

std::optional<pid_t> parent_pid_from_stat(std::string_view stat) { return parse_number<pid_t>(stat_field(stat, 4)); }

std::optional<std::uint64_t> start_time_from_stat(std::string_view stat) {
    return parse_number<std::uint64_t>(stat_field(stat, 22));
}

std::optional<ProcStat> parse_proc_stat(std::string_view stat) {
    const auto state = stat_field(stat, 3);
    const auto parent = parent_pid_from_stat(stat);
    const auto start_time = start_time_from_stat(stat);
    if (!state || state->size() != 1 || !parent || !start_time) return std::nullopt;
    return ProcStat{state->front(), *parent, *start_time};
}

std::optional<ProcStat> read_proc_stat_at(int proc_fd, const char* pid_name) {
    const std::string path = std::string(pid_name) + "/stat";
    const UniqueFd file(::openat(proc_fd, path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return std::nullopt;
    // One read: the kernel produces the whole line at once, and it is far shorter than this.
    std::array<char, 4096> buffer{};
    ssize_t length = 0;
    do {
        length = ::read(file.get(), buffer.data(), buffer.size());
    } while (length < 0 && errno == EINTR);
    // A process can exit between the open and the read, which then fails although the open
    // succeeded.
    if (length <= 0) return std::nullopt;
    return parse_proc_stat(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
}

std::optional<ProcStat> read_proc_stat(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    // An absolute path makes openat ignore its directory descriptor, so AT_FDCWD is only a
    // placeholder here.
    return read_proc_stat_at(AT_FDCWD, ("/proc/" + std::to_string(pid)).c_str());
}

std::optional<std::uint64_t> process_start_time(pid_t pid) {
    const auto stat = read_proc_stat(pid);
    if (!stat) return std::nullopt;
    return stat->start_time;
}

}  // namespace trevalune::platform

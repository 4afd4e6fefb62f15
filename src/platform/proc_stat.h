#pragma once
// What /proc/<pid>/stat says about a process. Every field is read after the last ")": the command
// name in field 2 may itself hold blanks and parentheses.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace trevalune::platform {

struct ProcStat {
    char state = '?';              // field 3 ("R", "S", "Z", ...)
    pid_t parent_pid = 0;          // field 4
    std::uint64_t start_time = 0;  // field 22, clock ticks after boot; with the pid it names one process
};

// Field `number` (1-based, 3 or later) of a stat text; nullopt when the text ends before it.
std::optional<std::string_view> stat_field(std::string_view stat, int number);

// The parent pid (field 4) of a stat text.
std::optional<pid_t> parent_pid_from_stat(std::string_view stat);

// The start time (field 22) of a stat text.
std::optional<std::uint64_t> start_time_from_stat(std::string_view stat);

// The state, parent pid and start time of a whole stat text.
std::optional<ProcStat> parse_proc_stat(std::string_view stat);

// /proc/<pid>/stat read and parsed; nullopt once the process is gone (or was never there).
std::optional<ProcStat> read_proc_stat(pid_t pid);

// The start time of a living process; nullopt once it is gone. A pid names the same process as
// long as its start time stays the same.
std::optional<std::uint64_t> process_start_time(pid_t pid);

// The same for the entry `pid_name` of an open /proc directory.
std::optional<ProcStat> read_proc_stat_at(int proc_fd, const char* pid_name);

}  // namespace trevalune::platform

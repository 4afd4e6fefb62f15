#pragma once
// Which process instance owns a lease or lock: the pid together with its start time, so a pid the
// system has given to a newer process is never taken for the recorded owner.

#include <cstdint>
#include <optional>

namespace trevalune::runtime {

// The start time of `pid` (field 22 of /proc/<pid>/stat, clock ticks after boot); nullopt when it
// cannot be read. Pid 0 and pids beyond the kernel's range have none.
std::optional<std::uint64_t> process_identity(std::uint32_t pid);

// True when the process entry of `pid` can be opened at all (the recorded owner without identity).
bool process_entry_opens(std::uint32_t pid);

// With a readable identity: alive exactly when it equals `recorded`. Without one: alive exactly when
// the process entry opens. Never uses kill(pid, 0): a signal test says nothing of recycled pids.
bool lease_owner_is_alive(std::uint32_t pid, std::uint64_t recorded);

}  // namespace trevalune::runtime

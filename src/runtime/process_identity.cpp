#include "runtime/process_identity.h"

#include <limits>

#include "runtime/runtime_seams.h"

namespace trevalune::runtime {
namespace {

// Pid 0 has no process entry of its own, and the kernel hands out nothing beyond 2^31 - 1.
bool in_kernel_range(std::uint32_t pid) {
    return pid != 0 && pid <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
}

}  // namespace

std::optional<std::uint64_t> process_identity(std::uint32_t pid) {
    if (!in_kernel_range(pid)) return std::nullopt;
    return runtime_seams().process_start_time(pid);
}

bool process_entry_opens(std::uint32_t pid) { return in_kernel_range(pid) && runtime_seams().process_entry_opens(pid); }

bool lease_owner_is_alive(std::uint32_t pid, std::uint64_t recorded) {
    if (const auto identity = process_identity(pid)) return *identity == recorded;
    return process_entry_opens(pid);
}

}  // namespace trevalune::runtime

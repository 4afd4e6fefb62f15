/*
 * Keeps one process-wide set of replaceable system readings, filled with the real ones on first
 * use. Readers get a const reference to it; a scoped value swaps its own set in and puts the old
 * one back when destroyed. No lock guards the swap, so it must not overlap a read, and nested
 * scopes must end in reverse order.
 */
#include "runtime/runtime_seams.h"

#include <fcntl.h>

#include <utility>

#include "platform/disk_space.h"
#include "platform/file_open.h"
#include "platform/proc_stat.h"
#include "support/uuid.h"

namespace trevalune::runtime {
namespace {

std::optional<std::uint64_t> proc_start_time(std::uint32_t pid) {
    const auto stat = platform::read_proc_stat(static_cast<pid_t>(pid));
    if (!stat) return std::nullopt;
    return stat->start_time;
}

bool proc_entry_opens(std::uint32_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    return platform::open_file(path, O_RDONLY).ok();
}

RuntimeSeams& current() {
    static RuntimeSeams seams = default_runtime_seams();
    return seams;
}

}  // namespace

RuntimeSeams default_runtime_seams() {
    return RuntimeSeams{
        .process_start_time = proc_start_time,
        .process_entry_opens = proc_entry_opens,
        .available_bytes = platform::available_disk_bytes,
        .new_uuid = new_uuid_v4,
        .before_breaking_stale_lock = [] {},
    };
}

const RuntimeSeams& runtime_seams() { return current(); }

// The exchange installs the new set and yields the old one for the destructor.
ScopedRuntimeSeams::ScopedRuntimeSeams(RuntimeSeams seams) : m_previous(std::exchange(current(), std::move(seams))) {}

ScopedRuntimeSeams::~ScopedRuntimeSeams() { current() = std::move(m_previous); }

std::string new_hex_name() {
    std::string hex;
    for (const char c : runtime_seams().new_uuid())
        if (c != '-') hex.push_back(c);
    return hex;
}

}  // namespace trevalune::runtime

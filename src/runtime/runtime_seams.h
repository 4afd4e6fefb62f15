#pragma once
// The few outside readings the runtime area rests on, replaceable so tests can produce what a real
// system rarely shows: a full disk, colliding random names, an unreadable process table entry, a
// rival waiter between two steps. Production code never changes them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/result.h"

namespace trevalune::runtime {

struct RuntimeSeams {
    // The start time of a process (field 22 of /proc/<pid>/stat); nullopt when it cannot be read.
    std::function<std::optional<std::uint64_t>(std::uint32_t pid)> process_start_time;
    // Whether /proc/<pid>/stat can be opened at all.
    std::function<bool(std::uint32_t pid)> process_entry_opens;
    // Free bytes available to this user on the file system of a path.
    std::function<Result<std::uint64_t>(const std::filesystem::path&)> available_bytes;
    // A random version 4 UUID in its lower-case text form (hyphens allowed; they are dropped).
    std::function<std::string()> new_uuid;
    // Runs after a waiter judged a lock stale and before it breaks it.
    std::function<void()> before_breaking_stale_lock;
};

// The seams in force. Read from any thread; set only while no runtime work runs.
const RuntimeSeams& runtime_seams();

// The system's own readings.
RuntimeSeams default_runtime_seams();

// Puts `seams` in force for the life of the value, then restores the previous ones.
class ScopedRuntimeSeams {
public:
    explicit ScopedRuntimeSeams(RuntimeSeams seams);
    ~ScopedRuntimeSeams();
    ScopedRuntimeSeams(const ScopedRuntimeSeams&) = delete;
    ScopedRuntimeSeams& operator=(const ScopedRuntimeSeams&) = delete;

private:
    RuntimeSeams m_previous;
};

// 32 lower-case hexadecimal digits of a new UUID (its text form without hyphens).
std::string new_hex_name();

}  // namespace trevalune::runtime

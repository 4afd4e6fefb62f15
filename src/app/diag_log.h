#pragma once
// The append-only diagnostic log in the runtime area. Never fails its caller.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace trevalune {

// Appends "[SystemTime { intervals: N }] {message}\n" to trevalune.log, rotating it first to
// trevalune.log.1 when it is larger than 4 MiB. Safe to call from any thread, also while panicking.
void diag_log(std::string_view message);

// The same, at an explicit path; for tests and for callers that already resolved the path.
void diag_log_at(const std::filesystem::path& log_path, std::string_view message);

// 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.
std::int64_t file_time_intervals(std::chrono::system_clock::time_point when);

inline constexpr std::uintmax_t kLogRotationBytes = 4'194'304;

}  // namespace trevalune

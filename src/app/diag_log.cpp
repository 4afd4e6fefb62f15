/*
 * Formats one timestamped entry, then, under a process-wide lock, rotates the log if it has grown
 * too large and appends the entry. Failures to rotate, open or write are dropped, so callers get
 * no sign that an entry was lost.
 */
#include "app/diag_log.h"

#include <fcntl.h>

#include <cstdio>
#include <mutex>

#include "platform/fd_io.h"
#include "platform/file_names.h"
#include "platform/file_open.h"
#include "platform/file_status.h"
#include "runtime/runtime_root.h"

namespace trevalune {
namespace {

// Serialises rotation and append between threads, so two writers never rotate twice in a row and
// lose a generation.
std::mutex& log_mutex() {
    // Created on first use, which the language makes thread-safe, so logging works even during
    // static initialisation.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::int64_t file_time_intervals(std::chrono::system_clock::time_point when) {
    constexpr std::int64_t kUnixEpochIntervals = 116'444'736'000'000'000;
    // Nanoseconds divided by 100 give intervals: one second after the Unix epoch adds 10,000,000.
    const auto since_unix = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    return kUnixEpochIntervals + since_unix / 100;
}

void diag_log_at(const std::filesystem::path& log_path, std::string_view message) {
    std::string entry = "[SystemTime { intervals: ";
    entry += std::to_string(file_time_intervals(std::chrono::system_clock::now()));
    entry += " }] ";
    entry += message;
    entry += '\n';

    // The time was taken before this lock, so entries from competing threads can land slightly out
    // of time order.
    std::lock_guard lock(log_mutex());
    const auto info = platform::status_of(log_path);
    // A log of exactly 4,194,304 bytes is still appended to; one byte more rotates it.
    if (info && static_cast<std::uintmax_t>(info->st_size) > kLogRotationBytes) {
        std::filesystem::path rotated = log_path;
        rotated.replace_extension("log.1");
        (void)platform::remove_file(rotated);
        (void)platform::rename_file(log_path, rotated);
    }
    // Opened after the rotation, so the entry starts the new file. If the rename failed, it goes
    // on the end of the old one.
    const auto log = platform::open_file(log_path, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (!log) return;
    (void)platform::write_all(log->get(), entry);  // the log never fails its caller
}

void diag_log(std::string_view message) {
    auto path = runtime::diagnostic_log_path();
    if (!path) return;
    diag_log_at(*path, message);
}

}  // namespace trevalune

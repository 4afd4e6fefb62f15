/*
 * Takes a lock by creating a file that must not exist yet, and frees it by deleting that file. A
 * caller that finds the file already there reads the owner recorded in it, then either breaks the
 * lock, when no live owner is found and the file is old enough, or sleeps and tries again until
 * its attempts run out. The AreaLock handed back carries the path, and its destructor removes the
 * file.
 */
#include "runtime/area_lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/fd_io.h"
#include "platform/file_names.h"
#include "platform/file_open.h"
#include "platform/file_status.h"
#include "platform/own_process.h"
#include "platform/realtime_clock.h"
#include "platform/unique_fd.h"
#include "runtime/owner_record.h"
#include "runtime/process_identity.h"
#include "runtime/runtime_files.h"
#include "runtime/runtime_root.h"
#include "runtime/runtime_seams.h"
#include "support/os_error.h"
#include "support/unicode.h"

namespace trevalune::runtime {
namespace fs = std::filesystem;
using platform::UniqueFd;

namespace {

// What a waiter saw of an existing lock file, all of it through one open descriptor.
struct JudgedLock {
    std::optional<std::uint32_t> pid;
    std::optional<std::uint64_t> identity;
    std::optional<struct stat> attributes;  // nullopt: unreadable or no plain file, so never stale
};

JudgedLock judge_lock(const fs::path& lock) {
    JudgedLock judged;
    // Non-blocking so that a FIFO planted at the name cannot hold the waiter.
    const auto file = platform::open_file(lock, O_RDONLY | O_NONBLOCK);
    if (!file) return judged;
    const auto info = platform::descriptor_status(file->get());
    // Set before the text is read, so a lock whose content is not valid UTF-8 still has an age and
    // can be broken once stale.
    if (info && S_ISREG(info->st_mode)) judged.attributes = *info;
    const auto text = platform::read_all(file->get());
    if (!text || !is_valid_utf8(*text)) return judged;
    if (const auto pid = first_number(*text, "pid=", UINT32_MAX)) judged.pid = static_cast<std::uint32_t>(*pid);
    judged.identity = first_number(*text, "processIdentity=", UINT64_MAX);
    return judged;
}

// A system can give the pid of a dead process to a new one, so a recorded identity is checked
// along with it. Without a pid there is nobody to wait for, and age alone decides.
bool owner_alive(const JudgedLock& judged) {
    if (!judged.pid) return false;
    if (judged.identity) return lease_owner_is_alive(*judged.pid, *judged.identity);
    return process_entry_opens(*judged.pid);
}

// Inode numbers are reused after a deletion; the modification time tells a newly created lock from
// the judged one when both got the same number.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Breaks the judged lock without ever removing one that another waiter has taken since: the name
// is moved aside first, and the moved file is deleted only if it is the one judged; otherwise it
// goes back under its name.
void break_stale_lock(const fs::path& lock, const struct stat& judged) {
    // The suffix is appended to the lock's own path, so the file stays in its directory and the
    // rename never crosses file systems.
    fs::path aside = lock;
    aside += ".break-" + new_hex_name();
    if (!platform::rename_file(lock, aside)) return;
    const auto moved = platform::status_of(aside);
    if (moved && same_file(*moved, judged)) {
        (void)platform::remove_file(aside);
        return;
    }
    (void)platform::link_file(aside, lock);
    (void)platform::remove_file(aside);
}

}  // namespace

Result<AreaLock> lock_persistent_area(std::string_view area) {
    TRY_ASSIGN(const fs::path root, runtime_root());
    // Area "updates" gives ".updates.lock" in the runtime root.
    const fs::path lock = root / ("." + std::string(area) + ".lock");
    const auto pid = static_cast<std::uint32_t>(platform::own_process_id());
    const auto identity = process_identity(pid);
    if (!identity) return Error::of("Could not establish the Trevalune runtime lock identity");
    const std::string content = "pid=" + std::to_string(pid) + "\nprocessIdentity=" + std::to_string(*identity) + "\n";

    // 100 attempts with pauses of 20 ms make about two seconds of waiting before the area is
    // reported busy. Breaking a stale lock uses up an attempt too, but skips the pause.
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        auto created = platform::create_exclusive_at(AT_FDCWD, lock.c_str());
        if (created) {
            UniqueFd file = std::move(created).value();
            // One write: a crash part-way cannot leave a shorter, still readable, pid behind.
            const auto written = platform::write_some(file.get(), content);
            if (!written || *written != content.size()) {
                // A short write carries no error number of its own, so it is reported as a full
                // disk.
                const int error = written ? ENOSPC : written.error().error_number;
                (void)platform::remove_file(lock);
                return os_error_with("Could not record Trevalune runtime lock: ", error);
            }
            if (auto synced = platform::sync_file(file.get()); !synced) {
                (void)platform::remove_file(lock);
                return Error::of("Could not persist Trevalune runtime lock: " + synced.error_text());
            }
            // The lock is the file's name, not the open descriptor, so closing here does not
            // release it.
            file.reset();
            return AreaLock(lock);
        }
        if (created.error().error_number != EEXIST)
            return Error::of("Could not lock Trevalune runtime area: " + created.error_text());

        const JudgedLock judged = judge_lock(lock);
        const bool stale =
            judged.attributes && older_than(judged.attributes->st_mtim, platform::realtime_now(), kStaleLockSeconds);
        // Both tests are needed: a file without a pid may belong to an owner that has created it
        // but not written to it yet, and its age is what protects it then.
        if (!owner_alive(judged) && stale) {
            runtime_seams().before_breaking_stale_lock();
            break_stale_lock(lock, *judged.attributes);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kLockPauseMilliseconds));
    }
    return Error::of("Trevalune runtime area is busy");
}

AreaLock& AreaLock::operator=(AreaLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is released first. Emptying the other path afterwards keeps its
        // destructor from deleting the file this object now owns.
        drop();
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

void AreaLock::drop() noexcept {
    if (!m_path.empty()) (void)platform::remove_file(m_path);
    m_path.clear();
}

}  // namespace trevalune::runtime

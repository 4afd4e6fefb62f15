#include "runtime/area_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/fd_io.h"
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
    const UniqueFd file(::open(lock.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return judged;
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode)) judged.attributes = info;
    const auto text = platform::read_all(file.get());
    if (!text || !is_valid_utf8(*text)) return judged;
    if (const auto pid = first_number(*text, "pid=", UINT32_MAX)) judged.pid = static_cast<std::uint32_t>(*pid);
    judged.identity = first_number(*text, "processIdentity=", UINT64_MAX);
    return judged;
}

bool owner_alive(const JudgedLock& judged) {
    if (!judged.pid) return false;
    if (judged.identity) return lease_owner_is_alive(*judged.pid, *judged.identity);
    return process_entry_opens(*judged.pid);
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Breaks the judged lock without ever removing one that another waiter has taken since: the name
// is moved aside first, and the moved file is deleted only if it is the one judged; otherwise it
// goes back under its name.
void break_stale_lock(const fs::path& lock, const struct stat& judged) {
    fs::path aside = lock;
    aside += ".break-" + new_hex_name();
    if (::rename(lock.c_str(), aside.c_str()) != 0) return;
    struct stat moved {};
    if (::stat(aside.c_str(), &moved) == 0 && same_file(moved, judged)) {
        ::unlink(aside.c_str());
        return;
    }
    (void)::link(aside.c_str(), lock.c_str());
    ::unlink(aside.c_str());
}

}  // namespace

Result<AreaLock> lock_persistent_area(std::string_view area) {
    TRY_ASSIGN(const fs::path root, runtime_root());
    const fs::path lock = root / ("." + std::string(area) + ".lock");
    const auto pid = static_cast<std::uint32_t>(::getpid());
    const auto identity = process_identity(pid);
    if (!identity) return Error::of("Could not establish the Trevalune runtime lock identity");
    const std::string content = "pid=" + std::to_string(pid) + "\nprocessIdentity=" + std::to_string(*identity) + "\n";

    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        UniqueFd file(create_exclusive_at(AT_FDCWD, lock.c_str()));
        if (file.valid()) {
            // One write: a crash part-way cannot leave a shorter, still readable, pid behind.
            const ssize_t written = ::write(file.get(), content.data(), content.size());
            if (written != static_cast<ssize_t>(content.size())) {
                const int error = written < 0 ? errno : ENOSPC;
                ::unlink(lock.c_str());
                return os_error_with("Could not record Trevalune runtime lock: ", error);
            }
            if (auto synced = sync_descriptor(file.get()); !synced) {
                ::unlink(lock.c_str());
                return Error::of("Could not persist Trevalune runtime lock: " + synced.error_text());
            }
            file.reset();
            return AreaLock(lock);
        }
        if (errno != EEXIST) return os_error_with("Could not lock Trevalune runtime area: ", errno);

        const JudgedLock judged = judge_lock(lock);
        const bool stale =
            judged.attributes && older_than(judged.attributes->st_mtim, realtime_now(), kStaleLockSeconds);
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
        drop();
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

void AreaLock::drop() noexcept {
    if (!m_path.empty()) ::unlink(m_path.c_str());
    m_path.clear();
}

}  // namespace trevalune::runtime

#pragma once
// Cross-process (and cross-thread) exclusion for one named area of the runtime root: the lock is
// the existence of ".<area>.lock", created exclusively and holding its owner's pid and identity.

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace trevalune::runtime {

inline constexpr int kLockAttempts = 100;
inline constexpr int kLockPauseMilliseconds = 20;
inline constexpr std::uint64_t kStaleLockSeconds = 300;

class AreaLock;

// Takes the lock of `area` (used unchanged in the file name). A live owner, this process included,
// is waited on and never broken; a lock without a live owner is broken once older than 300 s.
Result<AreaLock> lock_persistent_area(std::string_view area);

// A held lock; releasing the value deletes the lock file. Move-only.
class AreaLock {
public:
    AreaLock(AreaLock&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    AreaLock& operator=(AreaLock&& other) noexcept;
    AreaLock(const AreaLock&) = delete;
    AreaLock& operator=(const AreaLock&) = delete;
    ~AreaLock() { drop(); }

    const std::filesystem::path& path() const { return m_path; }

private:
    friend Result<AreaLock> lock_persistent_area(std::string_view area);
    explicit AreaLock(std::filesystem::path path) : m_path(std::move(path)) {}
    void drop() noexcept;

    std::filesystem::path m_path;
};

}  // namespace trevalune::runtime

#pragma once
// One running instance per profile (application data folder). The first process to start on the
// folder holds an exclusive lock on `instance.lock` there for its whole life and listens on the
// Unix socket `instance.socket` beside it; a later start finds the lock taken and asks, through
// the socket, for the running window to come to the front. The kernel drops the lock with the
// process, also after kill -9, and the next holder replaces the socket file a dead one left, so
// a crash never blocks the next start.
//
// The socket is reached through the folder's descriptor ("/proc/self/fd/N/instance.socket"), so
// a folder path longer than a socket address may be works too; only processes of the same user
// are served or believed (SO_PEERCRED).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/unique_fd.h"
#include "support/result.h"

namespace trevalune::platform {

inline constexpr std::string_view kInstanceLockName = "instance.lock";
inline constexpr std::string_view kInstanceSocketName = "instance.socket";

class ProfileClaim {
public:
    // Takes `folder`'s claim for this process, creating the folder (0700) when it is missing:
    // the claim, or nullopt while another running process holds it. Errors are the system's text.
    static Result<std::optional<ProfileClaim>> take(const std::filesystem::path& folder);

    // Answers later starts, one at a time, for as long as the listening socket works: each that
    // asks has `present` run, then hears that it did. Blocks; run it on a thread of its own.
    void serve(const std::function<void()>& present) const;

private:
    ProfileClaim(UniqueFd folder, UniqueFd lock, UniqueFd listener)
        : m_folder(std::move(folder)), m_lock(std::move(lock)), m_listener(std::move(listener)) {}

    UniqueFd m_folder;
    UniqueFd m_lock;  // held: the claim lasts as long as this descriptor
    UniqueFd m_listener;
};

// Asks the process that holds `folder`'s claim to bring its window to the front, and waits for
// its answer until `deadline`. Errors: the system's text of the failed call, or a sentence saying
// that no answer came.
Result<void> ask_claim_holder_to_present(const std::filesystem::path& folder,
                                         std::chrono::steady_clock::time_point deadline);

}  // namespace trevalune::platform

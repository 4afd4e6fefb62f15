#pragma once
// All live terminal sessions, by id. Each operation takes the manager's mutex itself; output never
// passes through here (each session's reader thread emits it).

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pty/pty_records.h"
#include "pty/pty_session.h"
#include "pty/session_events.h"
#include "support/result.h"

namespace trevalune {

class PtyManager {
public:
    PtyManager() = default;
    PtyManager(const PtyManager&) = delete;
    PtyManager& operator=(const PtyManager&) = delete;

    // Starts a shell on a new terminal and its reader thread, which sends its events to `events`
    // (which must outlive the session's events). Returns the session id (lower-case v4 UUID).
    Result<std::string> spawn(pty::SessionEvents& events, const PtySpawnOptions& options);

    // Never blocks the caller: input the terminal cannot take now waits, in order.
    Result<void> write(std::string_view id, std::string_view data);

    Result<void> resize(std::string_view id, std::uint16_t cols, std::uint16_t rows);

    // Removes and ends the session, holding the mutex across both. An unknown id is no error.
    void kill(std::string_view id);

    // The page is done with `units` (UTF-16 code units) of the session's output, which lets its
    // reader go on once little enough is out. An unknown id (a session killed meanwhile) is no
    // error.
    void acknowledge(std::string_view id, std::size_t units);

    // Ends every session: the page that started them is gone.
    void end_all();

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, PtySession> m_sessions;
};

}  // namespace trevalune

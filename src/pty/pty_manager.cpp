/*
 * Builds a session from its parts in spawn, then routes later calls to it by id. spawn opens the
 * terminal, starts the shell, gives the master to a channel and starts the reader, and only then
 * registers the session. The later calls hold the mutex through the session's own work, so none
 * can be erased while another call uses it. write and resize report an unknown id, while
 * acknowledge and kill let it pass.
 */
#include "pty/pty_manager.h"

#include <algorithm>

#include "pty/pty_reader.h"
#include "pty/shell_command.h"
#include "support/unicode.h"
#include "support/uuid.h"

namespace trevalune {
namespace {

constexpr std::uint16_t kMinRows = 4;
constexpr std::uint16_t kMinCols = 30;

// Only raises small values and sets no upper limit. The arguments come as columns then rows, but
// TerminalSize takes rows first: 10 columns by 2 rows gives {4, 30}, and 80 by 24 gives {24, 80}.
pty::TerminalSize clamped_size(std::uint16_t cols, std::uint16_t rows) {
    return {std::max(rows, kMinRows), std::max(cols, kMinCols)};
}

Error prefixed(std::string_view sentence, const Error& error) { return Error::of(std::string(sentence) + error.text); }

}  // namespace

// The mutex is taken only to register the finished session, so opening the terminal and starting
// the shell do not hold up calls for other sessions.
Result<std::string> PtyManager::spawn(pty::SessionEvents& events, const PtySpawnOptions& options) {
    std::string id = new_uuid_v4();

    auto pair = pty::PseudoTerminal::open(clamped_size(options.cols, options.rows));
    if (!pair) return prefixed("Failed to open PTY: ", pair.error());

    const pty::ShellCommand command = pty::build_shell_command(options, pty::process_environment());
    auto process = pty::spawn_shell(command, *pair);
    if (!process) return prefixed("Failed to spawn shell: ", process.error());
    // This has to follow spawn_shell, which is given the pair with its slave end still open.
    pair->close_slave();
    // From here on a failure drops the last owner of the shell, which kills and reaps it.

    // The reader and the writer share the one master descriptor, owned by the channel.
    if (auto writer = pair->set_nonblocking(); !writer) return prefixed("Failed to take PTY writer: ", writer.error());
    auto channel = pty::SessionChannel::create(pair->take_master());
    if (!channel) return prefixed("Failed to clone PTY reader: ", channel.error());

    // The reader gets its own shared owners of the channel and the shell. This must come before
    // the moves below, which would leave it null pointers.
    pty::start_pty_reader_thread(pty::ReaderParts{id, *channel, *process}, events);

    std::lock_guard lock(m_mutex);
    m_sessions.erase(id);
    m_sessions.emplace(id, PtySession(std::move(*channel), std::move(*process)));
    return id;
}

Result<void> PtyManager::write(std::string_view id, std::string_view data) {
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(std::string(id));
    if (found == m_sessions.end()) return Error::of("PTY session not found: " + shortened_for_message(id));
    if (auto written = found->second.write(data); !written)
        return prefixed("Failed to write to PTY: ", written.error());
    return {};
}

Result<void> PtyManager::resize(std::string_view id, std::uint16_t cols, std::uint16_t rows) {
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(std::string(id));
    if (found == m_sessions.end()) return Error::of("PTY session not found: " + shortened_for_message(id));
    // Uses the same minimum as spawn, so a pane shrunk to nothing still leaves the shell 4 rows by
    // 30 columns.
    if (auto resized = found->second.resize(clamped_size(cols, rows)); !resized)
        return prefixed("Failed to resize PTY: ", resized.error());
    return {};
}

void PtyManager::acknowledge(std::string_view id, std::size_t units) {
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(std::string(id));
    if (found != m_sessions.end()) found->second.acknowledge(units);
}

void PtyManager::end_all() {
    std::lock_guard lock(m_mutex);
    // The sessions are destroyed with the mutex held, so other calls wait until the last one has
    // gone.
    m_sessions.clear();
}

void PtyManager::kill(std::string_view id) {
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(std::string(id));
    if (found != m_sessions.end()) m_sessions.erase(found);  // the session ends as it goes
}

}  // namespace trevalune

#pragma once
// One live terminal session. Dropping it ends the shell with its whole process tree and wakes the
// reader thread, which then closes the terminal, emits "pty-exit" and reaps the shell.

#include <cstddef>
#include <memory>
#include <string_view>

#include "pty/pseudo_terminal.h"
#include "pty/session_channel.h"
#include "pty/shell_process.h"
#include "support/result.h"

namespace trevalune {

class PtySession {
public:
    PtySession(std::shared_ptr<pty::SessionChannel> channel, std::shared_ptr<pty::ShellProcess> shell)
        : m_channel(std::move(channel)), m_shell(std::move(shell)) {}
    PtySession(PtySession&&) noexcept = default;
    PtySession& operator=(PtySession&&) = delete;
    ~PtySession();

    // Never blocks: what the terminal cannot take now is queued (see InputQueue). The error is
    // the system's text, or the refusal of a write that would overfill the queue.
    Result<void> write(std::string_view data) { return m_channel->write(data); }
    Result<void> resize(pty::TerminalSize size) { return m_channel->resize(size); }
    // The page is done with `units` of this session's output.
    void acknowledge(std::size_t units) { m_channel->acknowledge(units); }

private:
    std::shared_ptr<pty::SessionChannel> m_channel;  // the terminal, its input and the reader's wake-up
    std::shared_ptr<pty::ShellProcess> m_shell;
};

}  // namespace trevalune

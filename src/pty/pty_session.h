#pragma once
// One live terminal session. Dropping it ends the shell with its whole process tree, wakes the
// reader thread (which then emits "pty-exit" and reaps the shell) and closes the master.

#include <memory>
#include <string_view>

#include "pty/pseudo_terminal.h"
#include "pty/session_channel.h"
#include "pty/shell_process.h"
#include "support/result.h"

namespace trevalune {

class PtySession {
public:
    PtySession(std::shared_ptr<pty::SessionChannel> channel, pty::PseudoTerminal pair,
               std::shared_ptr<pty::ShellProcess> shell)
        : m_writer(std::move(channel)), m_pair(std::move(pair)), m_shell(std::move(shell)) {}
    PtySession(PtySession&&) noexcept = default;
    PtySession& operator=(PtySession&&) = delete;
    ~PtySession();

    // Never blocks: what the terminal cannot take now is queued (see InputQueue). The error is
    // the system's text.
    Result<void> write(std::string_view data);
    Result<void> resize(pty::TerminalSize size);

private:
    std::shared_ptr<pty::SessionChannel> m_writer;  // the input queue and the reader's wake-up
    pty::PseudoTerminal m_pair;                     // the master end; the slave is the shell's
    std::shared_ptr<pty::ShellProcess> m_shell;
};

}  // namespace trevalune

#pragma once
// The terminal sessions' events as the page receives them: "pty-output", "pty-error" and
// "pty-exit". Each payload is built on the reader's thread and delivered on the window thread.

#include <cstddef>
#include <string>

#include "pty/session_events.h"
#include "support/unique_function.h"

namespace trevalune {

class ShellServices;

class PageTerminalEvents final : public pty::SessionEvents {
public:
    explicit PageTerminalEvents(ShellServices& shell) : m_shell(shell) {}

    // "pty-output" is {"id", "data"}: the session and the decoded text of one read, which rides
    // beside the message.
    void output(const std::string& id, std::string text, std::size_t units, UniqueFunction<void()> not_taken) override;
    // "pty-error" is the message alone.
    void error(const std::string& id, std::string message) override;
    // "pty-exit" is a PtyExitEvent.
    void exit(const std::string& id) override;

private:
    ShellServices& m_shell;
};

}  // namespace trevalune

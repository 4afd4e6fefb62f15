#include "pty/pty_session.h"

namespace trevalune {

PtySession::~PtySession() {
    if (!m_writer) return;  // moved from
    if (m_shell) m_shell->kill_tree();
    m_writer->hang_up();
    // m_pair closes the master as the members go.
}

Result<void> PtySession::write(std::string_view data) {
    TRY_ASSIGN(const auto outcome, m_writer->input().write(m_pair.master(), data));
    if (outcome == pty::InputQueue::Outcome::queued) m_writer->notify();
    return {};
}

Result<void> PtySession::resize(pty::TerminalSize size) {
    return m_pair.resize(size);
}

}  // namespace trevalune

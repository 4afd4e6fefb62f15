#include "pty/pty_session.h"

namespace trevalune {

PtySession::~PtySession() {
    if (!m_channel) return;  // moved from
    if (m_shell) m_shell->kill_tree();
    m_channel->hang_up();
}

}  // namespace trevalune

#pragma once
// What a session shares with its reader thread: the terminal's master end, the input waiting for
// room, the output credit, and one wake-up signal for the reader (to send input, to read again
// after a pause, or because the session hung up).
//
// The reader owns the descriptors' use and closes them as soon as the output ends, so a shell
// that ended by itself leaves nothing open while its session stays registered. Other threads go
// through the methods here, which hold the channel's mutex against that release.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/event_poll.h"
#include "platform/unique_fd.h"
#include "pty/input_queue.h"
#include "pty/output_credit.h"
#include "pty/pseudo_terminal.h"
#include "support/result.h"

namespace trevalune::pty {

class SessionChannel {
public:
    // `terminal` is the master end, non-blocking; the channel owns it from now on.
    static Result<std::shared_ptr<SessionChannel>> create(platform::UniqueFd terminal);

    // Any thread. Never blocks: what the terminal cannot take now waits (see InputQueue). Once
    // the output has ended it fails with the text of what ended it.
    Result<void> write(std::string_view data);
    // Any thread. Once the output has ended there is no terminal left to size: nothing to do.
    Result<void> resize(TerminalSize size);
    // Any thread: the page is done with `units` of output.
    void acknowledge(std::size_t units);
    // The session is gone: the reader stops at its next wake-up.
    void hang_up();
    bool hung_up() const { return m_hung_up.load(std::memory_order_acquire); }

    // Reader only, until release().
    int terminal_fd() const { return m_terminal.get(); }
    int wake_fd() const { return m_wake->fd(); }
    void consume_wake();
    InputQueue& input() { return m_input; }
    OutputCredit& credit() { return m_credit; }
    // The output has ended: input is refused from now on with the text of `error_number`, and
    // the terminal's and the wake-up's descriptors close.
    void release(int error_number);

private:
    SessionChannel(platform::UniqueFd terminal, platform::WakeSignal wake)
        : m_terminal(std::move(terminal)), m_wake(std::move(wake)) {}
    void notify_locked();

    std::mutex m_mutex;  // held by other threads' uses of the descriptors, and by release()
    platform::UniqueFd m_terminal;
    std::optional<platform::WakeSignal> m_wake;  // none once released
    std::atomic<bool> m_hung_up{false};
    InputQueue m_input;
    OutputCredit m_credit;
};

}  // namespace trevalune::pty

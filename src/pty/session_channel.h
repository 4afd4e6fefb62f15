#pragma once
// What a session shares with its reader thread: the input waiting for room and one eventfd that
// wakes the reader, either to send that input or because the session hung up.

#include <atomic>
#include <memory>

#include "platform/unique_fd.h"
#include "pty/input_queue.h"
#include "support/result.h"

namespace trevalune::pty {

class SessionChannel {
public:
    static Result<std::shared_ptr<SessionChannel>> create();

    InputQueue& input() { return m_input; }
    int wake_fd() const { return m_wake.get(); }

    // Any thread: wakes the reader.
    void notify();
    // Reader: clears the wake-up count.
    void consume_wake();

    // The session is gone: the reader stops reading at its next wake-up.
    void hang_up();
    bool hung_up() const { return m_hung_up.load(std::memory_order_acquire); }

private:
    explicit SessionChannel(platform::UniqueFd wake) : m_wake(std::move(wake)) {}

    platform::UniqueFd m_wake;
    std::atomic<bool> m_hung_up{false};
    InputQueue m_input;
};

}  // namespace trevalune::pty

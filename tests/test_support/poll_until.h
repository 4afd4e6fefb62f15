#pragma once
// Waiting for a condition with a deadline, never for a fixed time.

#include <chrono>
#include <functional>
#include <thread>

namespace trevalune::testing {

// Polls `done` until it holds or the deadline passes.
inline bool poll_until(const std::function<bool()>& done,
                       std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace trevalune::testing

#pragma once
// The one way onto the window thread: tasks posted from any thread run on the GLib main loop, in
// posting order, one batch per wake-up.

#include <deque>
#include <functional>
#include <mutex>

#include "support/unique_function.h"

namespace trevalune::shell {

class WindowThreadQueue {
public:
    WindowThreadQueue() = default;
    WindowThreadQueue(const WindowThreadQueue&) = delete;
    WindowThreadQueue& operator=(const WindowThreadQueue&) = delete;

    // Any thread; never blocks on the window thread. The queue must outlive the main loop.
    void post(UniqueFunction<void()> task);

private:
    static int drain(void* self);

    std::mutex m_mutex;
    std::deque<UniqueFunction<void()>> m_tasks;
    bool m_wake_pending = false;
};

}  // namespace trevalune::shell

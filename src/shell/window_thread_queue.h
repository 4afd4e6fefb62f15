#pragma once
// The one way onto the window thread: tasks posted from any thread run on the GLib main loop, in
// posting order, one batch per wake-up. The queue belongs to the thread that creates it, the one
// that runs the main loop.

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "support/unique_function.h"

namespace trevalune::shell {

class WindowThreadQueue {
public:
    WindowThreadQueue() = default;
    WindowThreadQueue(const WindowThreadQueue&) = delete;
    WindowThreadQueue& operator=(const WindowThreadQueue&) = delete;

    // Any thread; never blocks on the window thread. The queue must outlive the main loop.
    void post(UniqueFunction<void()> task);
    // Runs `task` at once when called on the window thread while nothing posted before it waits
    // (none queued, none left of a batch being run); posts it otherwise. Either way it runs after
    // everything posted before it, and never on another thread.
    void run_or_post(UniqueFunction<void()> task);
    // Runs `task` once the tasks queued now have run: called on the window thread while a batch is
    // being run, at the end of that batch in the same wake-up (behind what was posted meanwhile,
    // when something was); posted otherwise.
    void at_batch_end(UniqueFunction<void()> task);

private:
    static int drain(void* self);

    std::mutex m_mutex;
    std::deque<UniqueFunction<void()>> m_tasks;
    std::deque<UniqueFunction<void()>> m_batch_end;  // window thread only
    bool m_wake_pending = false;
    bool m_draining = false;  // a batch is being run
    const std::thread::id m_loop_thread = std::this_thread::get_id();
};

}  // namespace trevalune::shell

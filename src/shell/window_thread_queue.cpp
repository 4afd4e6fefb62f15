#include "shell/window_thread_queue.h"

#include <glib.h>

#include <utility>

namespace trevalune::shell {

void WindowThreadQueue::post(UniqueFunction<void()> task) {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    if (m_wake_pending) return;
    m_wake_pending = true;
    // Not g_main_context_invoke: that runs the task inline when called on the window thread, which
    // would overtake tasks already queued.
    g_idle_add_full(G_PRIORITY_DEFAULT, &WindowThreadQueue::drain, this, nullptr);
}

void WindowThreadQueue::run_or_post(UniqueFunction<void()> task) {
    if (std::this_thread::get_id() == m_loop_thread) {
        std::unique_lock lock(m_mutex);
        if (m_tasks.empty() && !m_draining) {
            lock.unlock();
            task();
            return;
        }
    }
    post(std::move(task));
}

void WindowThreadQueue::at_batch_end(UniqueFunction<void()> task) {
    if (std::this_thread::get_id() == m_loop_thread) {
        std::lock_guard lock(m_mutex);
        if (m_draining) {
            m_batch_end.push_back(std::move(task));
            return;
        }
    }
    post(std::move(task));
}

int WindowThreadQueue::drain(void* raw) {
    auto* self = static_cast<WindowThreadQueue*>(raw);
    std::deque<UniqueFunction<void()>> batch;
    {
        std::lock_guard lock(self->m_mutex);
        batch.swap(self->m_tasks);
        self->m_wake_pending = false;
        self->m_draining = true;
    }
    for (auto& task : batch) task();
    auto batch_end = std::exchange(self->m_batch_end, {});
    {
        std::lock_guard lock(self->m_mutex);
        self->m_draining = false;
        // Tasks posted meanwhile were queued before the batch's end: they run first, in the next
        // wake-up, with the end behind them.
        if (!self->m_tasks.empty()) {
            for (auto& task : batch_end) self->m_tasks.push_back(std::move(task));
            return G_SOURCE_REMOVE;
        }
    }
    for (auto& task : batch_end) task();
    return G_SOURCE_REMOVE;
}

}  // namespace trevalune::shell

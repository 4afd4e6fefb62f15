/*
 * Counts traffic in timed intervals and runs a callback once a burst has died down. Traffic starts
 * the timer, each tick closes an interval, and the watch then decides whether to go on, call back
 * or just stop.
 */
#include "shell/burst_memory_return.h"

#include <utility>

namespace trevalune::shell {

BurstWatch::Step BurstWatch::interval_ended() {
    const bool busy = m_interval >= m_busy_bytes;
    m_burst += m_interval;
    m_interval = 0;
    if (busy) return Step::keep_watching;
    // A quiet interval alone stays below the limit, so this holds only when a busy one came before
    // it.
    const bool worth_it = m_burst >= m_busy_bytes;
    m_burst = 0;
    return worth_it ? Step::return_memory : Step::done;
}

BurstMemoryReturn::BurstMemoryReturn(std::function<void()> return_memory, guint interval_ms)
    : m_return_memory(std::move(return_memory)), m_interval_ms(interval_ms) {}

BurstMemoryReturn::~BurstMemoryReturn() {
    if (m_timer) g_source_remove(m_timer);
}

void BurstMemoryReturn::traffic(std::size_t bytes) {
    m_watch.add(bytes);
    if (!m_timer) m_timer = g_timeout_add(m_interval_ms, &BurstMemoryReturn::on_interval, this);
}

gboolean BurstMemoryReturn::on_interval(gpointer raw) {
    auto* self = static_cast<BurstMemoryReturn*>(raw);
    const BurstWatch::Step step = self->m_watch.interval_ended();
    if (step == BurstWatch::Step::keep_watching) return G_SOURCE_CONTINUE;
    // Cleared before the callback, so that traffic arriving from within it starts a new timer.
    self->m_timer = 0;
    if (step == BurstWatch::Step::return_memory) self->m_return_memory();
    return G_SOURCE_REMOVE;
}

}  // namespace trevalune::shell

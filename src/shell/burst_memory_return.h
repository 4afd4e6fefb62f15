#pragma once
// The memory a burst of traffic to the page freed goes back to the system once the burst is over
// (platform::return_free_memory), not while it runs: a terminal flood reuses its batches' memory
// while output flows, and our process holds none of it afterwards.

#include <glib.h>

#include <cstddef>
#include <functional>

namespace trevalune::shell {

// When to return the memory: the traffic is counted per interval, and the first interval that
// carries less than `busy_bytes` ends the burst. A burst of at least that much is worth a return.
class BurstWatch {
public:
    explicit BurstWatch(std::size_t busy_bytes) : m_busy_bytes(busy_bytes) {}

    void add(std::size_t bytes) { m_interval += bytes; }

    enum class Step { keep_watching, return_memory, done };
    // The end of an interval; after return_memory or done, the next add starts a new burst.
    Step interval_ended();

private:
    std::size_t m_busy_bytes;
    std::size_t m_interval = 0;
    std::size_t m_burst = 0;
};

// The watch on the window thread: an interval timer runs only while traffic has come lately.
class BurstMemoryReturn {
public:
    // A flood carries tens of megabytes an interval; echoes of keys and answers to calls, kilobytes.
    static constexpr std::size_t kBusyBytes = 1024 * 1024;
    static constexpr guint kIntervalMs = 2000;

    explicit BurstMemoryReturn(std::function<void()> return_memory, guint interval_ms = kIntervalMs);
    BurstMemoryReturn(const BurstMemoryReturn&) = delete;
    BurstMemoryReturn& operator=(const BurstMemoryReturn&) = delete;
    ~BurstMemoryReturn();

    void traffic(std::size_t bytes);

private:
    static gboolean on_interval(gpointer self);

    std::function<void()> m_return_memory;
    guint m_interval_ms;
    BurstWatch m_watch{kBusyBytes};
    guint m_timer = 0;
};

}  // namespace trevalune::shell

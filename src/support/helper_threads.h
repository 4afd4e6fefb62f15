#pragma once
// A few threads that run one piece of work beside the thread that starts them, joined before they
// go: for work on many small files, which is bound by the system's latency rather than by one core.

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace trevalune {

// Threads enough for file work on this machine, at most four.
inline std::size_t file_work_threads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4); }

class HelperThreads {
public:
    // Starts up to `count` threads running `work`. A system that gives fewer gives fewer, none
    // included: size() says how many run, and the caller must get by without them.
    template <typename Work>
    HelperThreads(std::size_t count, const Work& work) {
        try {
            for (std::size_t i = 0; i < count; ++i) m_threads.emplace_back(work);
        } catch (const std::system_error&) {}
    }
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;
    ~HelperThreads() { join(); }

    std::size_t size() const { return m_threads.size(); }

    void join() {
        for (std::thread& thread : m_threads) thread.join();
        m_threads.clear();
    }

private:
    std::vector<std::thread> m_threads;
};

}  // namespace trevalune

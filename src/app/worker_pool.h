#pragma once
// The blocking worker pool: long work runs here, never on the window thread. Threads are started
// on demand (one per work while the cap allows) and end after a spell of idleness, so one work
// that blocks for minutes never keeps another from starting.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "support/unique_function.h"

namespace trevalune {

class WorkerPool {
public:
    struct Limits {
        std::size_t max_threads = 64;
        std::chrono::milliseconds idle_timeout = std::chrono::seconds(10);
    };

    // Receives the pool's description of a work that did not return normally.
    using FailureHandler = UniqueFunction<void(std::string description)>;

    WorkerPool();
    explicit WorkerPool(Limits limits);
    // Refuses new work, cancels the work still queued, then waits for running work to end.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Any thread; never blocks. Queues `work` and returns its id (positive, unique in the process).
    // A pool thread runs it. When `work` throws, the panic is logged and `on_failure` is called on
    // that thread with "task {id} panicked with message {quoted message}" or "task {id} panicked";
    // when `work` never runs (the pool stops first, or no thread can be started), `on_failure` is
    // called with "task {id} was cancelled".
    std::uint64_t submit(UniqueFunction<void()> work, FailureHandler on_failure);

    // Threads alive now, busy or idle. Any thread.
    std::size_t thread_count() const;

    // The pool of the running program. Created on first use and never torn down, so work still
    // running when the process exits is not waited for.
    static WorkerPool& process_pool();

private:
    struct Shared;
    // Each thread holds the shared state, so it outlives the pool object until the last thread ends.
    static void worker_loop(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
};

// `text` as a double-quoted literal: backslash escapes for quotes, backslashes and control
// characters (\t, \r, \n, \0, else \u{hex}).
std::string quoted_string_literal(std::string_view text);

}  // namespace trevalune

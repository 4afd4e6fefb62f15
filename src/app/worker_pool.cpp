/*
 * Runs queued work on detached threads that share one state block guarded by a single mutex.
 * Submitting queues a job and starts a thread when the idle ones cannot cover the queue; each
 * thread takes jobs from the front until it idles out or the pool stops. Work and failure handlers
 * run without the mutex held, so they may submit to the pool themselves. Detached threads cannot
 * be joined, so the destructor waits for the thread count to reach zero instead.
 */
#include "app/worker_pool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/panic_guard.h"
#include "support/unicode.h"

namespace trevalune {
namespace {

// Ids tell works of one process apart, across every pool.
std::atomic<std::uint64_t> g_next_work_id{1};

struct Job {
    std::uint64_t id = 0;
    UniqueFunction<void()> work;
    WorkerPool::FailureHandler on_failure;
};

std::string task_label(std::uint64_t id) { return "task " + std::to_string(id); }

void report_failure(Job& job, std::string description) {
    // The handler may be empty. An exception it throws is logged and dropped here, so it escapes
    // neither a worker thread nor the destructor.
    if (job.on_failure) catch_panic([&] { job.on_failure(std::move(description)); });
}

void cancel(Job& job) { report_failure(job, task_label(job.id) + " was cancelled"); }

void run(Job& job) {
    // The work's fault ends that work only.
    const auto panicked = catch_panic(job.work);
    if (!panicked) return;
    std::string description = task_label(job.id) + " panicked";
    if (panicked->has_message) description += " with message " + quoted_string_literal(panicked->message);
    report_failure(job, std::move(description));
}

}  // namespace

struct WorkerPool::Shared {
    explicit Shared(Limits pool_limits) : limits(pool_limits) {}

    const Limits limits;
    mutable std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable all_ended;
    std::deque<Job> queue;
    // Raised by submit before the thread exists and lowered by the thread as it leaves its loop,
    // so a thread still starting up counts against the cap.
    std::size_t threads = 0;
    // A woken thread still counts as idle until it has the mutex back.
    std::size_t idle = 0;
    bool stopping = false;
};

WorkerPool::WorkerPool() : WorkerPool(Limits{}) {}

WorkerPool::WorkerPool(Limits limits) : m_shared(std::make_shared<Shared>(limits)) {}

WorkerPool::~WorkerPool() {
    std::deque<Job> never_started;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        // Taking the whole queue under the lock that sets `stopping` gives each queued job one
        // fate: a worker already has it, or it is cancelled below.
        never_started.swap(m_shared->queue);
    }
    m_shared->work_ready.notify_all();
    for (Job& job : never_started) cancel(job);
    std::unique_lock lock(m_shared->mutex);
    // Waiting releases the mutex, which workers need to finish and count themselves out.
    m_shared->all_ended.wait(lock, [&] { return m_shared->threads == 0; });
}

std::uint64_t WorkerPool::submit(UniqueFunction<void()> work, FailureHandler on_failure) {
    Job job{g_next_work_id.fetch_add(1), std::move(work), std::move(on_failure)};
    // Copied now because `job` is moved from below.
    const std::uint64_t id = job.id;
    std::vector<Job> stranded;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->stopping) {
            stranded.push_back(std::move(job));
        } else {
            m_shared->queue.push_back(std::move(job));
            // Compares with the queue's length, not with zero idle threads: with one idle thread
            // and two works queued quickly, 1 < 2 starts a second thread, so the second work need
            // not wait for the first to end. At the cap the job simply stays queued.
            if (m_shared->idle < m_shared->queue.size() && m_shared->threads < m_shared->limits.max_threads) {
                ++m_shared->threads;
                try {
                    std::thread(worker_loop, m_shared).detach();
                } catch (const std::system_error&) {
                    // Takes back the count raised above. If other threads remain, the job stays
                    // queued for them.
                    --m_shared->threads;
                    // With no thread at all, nothing would ever run what is queued.
                    if (m_shared->threads == 0) {
                        for (Job& queued : m_shared->queue) stranded.push_back(std::move(queued));
                        m_shared->queue.clear();
                    }
                }
            }
        }
    }
    m_shared->work_ready.notify_one();
    // Done after the lock is released, since a failure handler may call back into the pool.
    for (Job& lost : stranded) cancel(lost);
    return id;
}

std::size_t WorkerPool::thread_count() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->threads;
}

WorkerPool& WorkerPool::process_pool() {
    static WorkerPool* const pool = new WorkerPool();
    return *pool;
}

void WorkerPool::worker_loop(std::shared_ptr<Shared> shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        if (shared->queue.empty()) {
            if (shared->stopping) break;
            ++shared->idle;
            // False means the timeout passed with the queue still empty and no stop requested, so
            // leaving drops no job. The lock is held from here to the final decrement, so submit
            // never counts on a thread that is leaving.
            const bool woken = shared->work_ready.wait_for(lock, shared->limits.idle_timeout,
                                                           [&] { return !shared->queue.empty() || shared->stopping; });
            --shared->idle;
            if (!woken) break;
            continue;
        }
        {
            Job job = std::move(shared->queue.front());
            shared->queue.pop_front();
            lock.unlock();
            run(job);
        }  // the work's captures are released before the lock is taken again
        lock.lock();
    }
    // The last thread out releases the destructor. `shared` was declared before `lock` and so
    // outlives it, keeping the mutex valid for the final unlock.
    if (--shared->threads == 0) shared->all_ended.notify_all();
}

std::string quoted_string_literal(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto unicode_escape = [](unsigned code) {
        std::string hex;
        do {
            hex.insert(hex.begin(), kHex[code % 16]);
            code /= 16;
        } while (code != 0);
        return "\\u{" + hex + "}";
    };
    const std::string valid = utf8_lossy(text);
    std::string out = "\"";
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        // Each `continue` moves the for loop on to the next byte, past the general checks below
        // the switch.
        switch (byte) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\0':
                out += "\\0";
                continue;
            default:
                break;
        }
        if (byte < 0x20 || byte == 0x7f) {
            out += unicode_escape(byte);
        } else if (byte == 0xc2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) < 0xa0) {
            // U+0080..U+009F, the C1 controls (the lead byte 0xC2 is always followed by 0x80..0xBF).
            out += unicode_escape(static_cast<unsigned char>(valid[++i]));
        } else {
            // Bytes of other multi-byte characters pass through unchanged, so printable non-ASCII
            // text stays readable.
            out += static_cast<char>(byte);
        }
    }
    out += '"';
    return out;
}

}  // namespace trevalune

// Terminal output throughput and key-to-echo latency of the session layer, side by side in one
// run with a bare C read loop on the same kind of terminal (the kernel's limit), the same loop
// reading as a reader must that polls (non-blocking reads, then a poll), and with node-pty (when
// bench/pty_node_peer/setup.sh has installed it).
//
//   pty_throughput_bench [--mebibytes N] [--rounds N] [--echoes N]
//
// "handoff" counts events as the reader thread hands them to the window thread; "window thread"
// runs them on a separate thread that serializes each event as the shell sends it to the page.
//
// Beside each throughput: this process's CPU time per MB, the part of it in user space and its
// waits (voluntary sleeps) per MB, and their medians over the rounds. The bare loops spend next to
// nothing in user space, so a session's excess there is its own code; the rest is the kernel's
// terminal, which the waits (one per read that found nothing yet) tell apart by read pattern.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell_services.h"
#include "bare_terminal.h"
#include "pty/pty_manager.h"
#include "pty/pty_reader.h"

namespace {
using namespace trevalune;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kCols = 120;
constexpr std::uint16_t kRows = 40;

struct Workload {
    std::string name;
    std::string command;
};

// What this process spent: CPU time, the part of it in user space (a session's own code beside
// the bare loops' next to nothing; the kernel's terminal is the rest), and how often a thread went
// to sleep waiting (for the terminal, mostly: the other threads of a run wait once, or sleep 50 ms
// at a time).
struct ProcessUsage {
    double cpu_seconds = 0;
    double user_seconds = 0;
    double waits = 0;

    ProcessUsage operator-(const ProcessUsage& start) const {
        return {cpu_seconds - start.cpu_seconds, user_seconds - start.user_seconds, waits - start.waits};
    }
};

ProcessUsage process_usage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), seconds(usage.ru_utime),
            static_cast<double>(usage.ru_nvcsw)};
}

struct Throughput {
    std::size_t bytes = 0;
    double seconds = 0;
    std::optional<ProcessUsage> usage;  // this process's, during the run, when measured
    double mb_per_s() const { return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0; }
    double megabytes() const { return static_cast<double>(bytes) / 1e6; }
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

std::size_t resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    return 0;
}

// --- the bare loops: a pty, a shell on it, reads of the same size as the reader's --------------

// How a bare loop reads: in blocking reads (the kernel's limit), or the way a reader must that
// shares its terminal with writers that never block and waits on a wake-up too: non-blocking reads
// until the terminal has nothing, then a poll of the terminal and an eventfd. The second is the
// floor of any reader that keeps the window thread's writes from blocking, events aside.
enum class BareReads { blocking, nonblocking_then_poll };

Throughput bare_throughput(const std::string& command, BareReads reads) {
    const auto start = Clock::now();
    bench::BareTerminal terminal = bench::bare_spawn(command.c_str(), kRows, kCols);
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (reads == BareReads::nonblocking_then_poll) fcntl(terminal.master, F_SETFL, O_NONBLOCK);
    std::vector<char> buffer(pty::kReadBufferBytes);
    Throughput result;
    const ProcessUsage usage_start = process_usage();
    for (;;) {
        const ssize_t got = read(terminal.master, buffer.data(), buffer.size());
        if (got > 0) {
            result.bytes += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && errno == EAGAIN) {
            pollfd polled[2] = {{terminal.master, POLLIN, 0}, {wake, POLLIN, 0}};
            poll(polled, 2, -1);
        } else {
            break;  // EIO: the output has ended
        }
    }
    result.seconds = seconds_since(start);
    result.usage = process_usage() - usage_start;
    close(wake);
    close(terminal.master);
    waitpid(terminal.child, nullptr, 0);
    return result;
}

double bare_echo_median_micros(int count) {
    bench::BareTerminal terminal = bench::bare_spawn("stty -icanon; exec cat >/dev/null", kRows, kCols);
    std::vector<double> samples;
    char byte = 0;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (write(terminal.master, "x", 1) != 1) break;
        do {
            if (read(terminal.master, &byte, 1) != 1) break;
        } while (byte != 'x');
        samples.push_back(seconds_since(start) * 1e6);
    }
    kill(terminal.child, SIGKILL);
    close(terminal.master);
    waitpid(terminal.child, nullptr, 0);
    return median(samples);
}

// --- our session layer, measured at the handoff or on a window thread of its own -------------

enum class Delivery { handoff, window_thread };

class BenchShell final : public ShellServices {
public:
    explicit BenchShell(Delivery delivery) : m_delivery(delivery) {
        if (delivery == Delivery::window_thread) m_window = std::thread([this] { run_window_thread(); });
    }
    ~BenchShell() override {
        {
            std::lock_guard lock(m_queue_mutex);
            m_stopping = true;
        }
        m_queue_ready.notify_all();
        if (m_window.joinable()) m_window.join();
    }

    void post_to_window_thread(UniqueFunction<void()> task) override {
        if (m_delivery == Delivery::handoff) {
            task();  // the event has been handed over; count it where it stands
            return;
        }
        {
            std::lock_guard lock(m_queue_mutex);
            m_queue.push_back(std::move(task));
        }
        m_queue_ready.notify_one();
    }

    // Answers "no page listener", so the credit of each event comes back at once: this measures
    // the session layer, not a page.
    bool emit_rendered_event(PageEvent rendered) override {
        // The event was rendered on the reader thread; its text rides beside the message.
        const std::string_view event = rendered.name;
        std::size_t bytes = 0;
        if (event == "pty-output") {
            bytes = rendered.text.size();
            if (m_delivery == Delivery::window_thread) m_serialized += rendered.message.size() + rendered.text.size();
        }
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            m_bytes += bytes;
            if (event == "pty-exit") m_exited = true;
            // Wake the measuring thread only when it waits for this: a wake-up per event would
            // be the harness's cost, not the session's.
            wake = m_exited || (m_bytes_wanted > 0 && m_bytes >= m_bytes_wanted);
        }
        if (wake) m_changed.notify_all();
        return false;
    }

    void wait_for_exit() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_exited; });
    }
    void wait_for_bytes(std::size_t at_least) {
        std::unique_lock lock(m_mutex);
        m_bytes_wanted = at_least;
        m_changed.wait(lock, [&] { return m_bytes >= at_least; });
        m_bytes_wanted = 0;
    }
    std::size_t bytes() {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }

private:
    void run_window_thread() {
        std::deque<UniqueFunction<void()>> batch;
        for (;;) {
            {
                std::unique_lock lock(m_queue_mutex);
                m_queue_ready.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
                if (m_stopping && m_queue.empty()) return;
                batch.swap(m_queue);
            }
            for (auto& task : batch) task();
            batch.clear();
        }
    }

    const Delivery m_delivery;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_bytes = 0;
    std::size_t m_serialized = 0;
    std::size_t m_bytes_wanted = 0;
    bool m_exited = false;

    std::mutex m_queue_mutex;
    std::condition_variable m_queue_ready;
    std::deque<UniqueFunction<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_window;
};

PtySpawnOptions script_options(const std::string& script) {
    PtySpawnOptions options;
    options.shell = "/bin/sh";
    options.args = std::vector<std::string>{"-c", script};
    options.cols = kCols;
    options.rows = kRows;
    return options;
}

struct SessionRun {
    Throughput throughput;
    std::size_t rss_start_kib = 0, rss_peak_kib = 0, rss_end_kib = 0;
};

SessionRun session_throughput(const std::string& command, Delivery delivery) {
    SessionRun run;
    run.rss_start_kib = resident_kib();
    std::atomic<bool> sampling{true};
    std::atomic<std::size_t> peak{run.rss_start_kib};
    std::thread sampler([&] {
        while (sampling) {
            peak = std::max(peak.load(), resident_kib());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    {
        BenchShell shell(delivery);
        PtyManager manager;
        const auto start = Clock::now();
        const ProcessUsage usage_start = process_usage();
        const auto id = manager.spawn(shell.terminal_events(), script_options(command));
        if (!id) {
            std::fprintf(stderr, "spawn failed: %s\n", id.error_text().c_str());
            std::exit(1);
        }
        shell.wait_for_exit();
        run.throughput = {shell.bytes(), seconds_since(start), process_usage() - usage_start};
        manager.kill(*id);
    }
    sampling = false;
    sampler.join();
    run.rss_peak_kib = peak;
    run.rss_end_kib = resident_kib();
    return run;
}

double session_echo_median_micros(int count, Delivery delivery) {
    BenchShell shell(delivery);
    PtyManager manager;
    const auto id = manager.spawn(shell.terminal_events(), script_options("stty -icanon; exec cat >/dev/null"));
    if (!id) return 0;
    std::vector<double> samples;
    for (int i = 0; i < count; ++i) {
        const std::size_t before = shell.bytes();
        const auto start = Clock::now();
        if (!manager.write(*id, "x")) break;
        shell.wait_for_bytes(before + 1);
        samples.push_back(seconds_since(start) * 1e6);
    }
    manager.kill(*id);
    shell.wait_for_exit();
    return median(samples);
}

// --- node-pty -----------------------------------------------------------------------------------

std::filesystem::path node_peer_directory() {
    return std::filesystem::path(TREVALUNE_SOURCE_DIR) / "bench" / "pty_node_peer";
}

bool node_peer_available() {
    return std::filesystem::exists(node_peer_directory() / "node_modules/node-pty/build/Release/pty.node") &&
           std::system("node --version >/dev/null 2>&1") == 0;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::optional<std::string> node_peer(const std::string& arguments) {
    const std::string command = "cd " + quoted(node_peer_directory().string()) + " && node peer.js " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    if (pclose(pipe) != 0) return std::nullopt;
    return output;
}

std::optional<Throughput> node_throughput(const std::string& command) {
    const auto output = node_peer("throughput " + quoted(command));
    if (!output) return std::nullopt;
    const Json report = Json::parse(*output, nullptr, false);
    if (report.is_discarded()) return std::nullopt;
    return Throughput{report.at("bytes").get<std::size_t>(), report.at("seconds").get<double>(), std::nullopt};
}

std::optional<double> node_echo_median_micros(int count) {
    const auto output = node_peer("latency " + std::to_string(count));
    if (!output) return std::nullopt;
    const Json report = Json::parse(*output, nullptr, false);
    if (report.is_discarded()) return std::nullopt;
    return report.at("medianMicros").get<double>();
}

// Per MB, the medians over the rounds of one contender's CPU time, its part in user space and its
// waits: steadier than the throughput, which moves with every neighbour of a shared machine.
class RoundCosts {
public:
    void add(const Throughput& round) {
        if (!round.usage || round.bytes == 0) return;
        m_cpu_ms.push_back(1e3 * round.usage->cpu_seconds / round.megabytes());
        m_user_ms.push_back(1e3 * round.usage->user_seconds / round.megabytes());
        m_waits.push_back(round.usage->waits / round.megabytes());
    }
    void print(const char* who, const char* after) const {
        std::printf(" %s %.1f / %.1f / %.0f%s", who, median(m_cpu_ms), median(m_user_ms), median(m_waits), after);
    }

private:
    std::vector<double> m_cpu_ms, m_user_ms, m_waits;
};

void print_throughput(const char* who, const Throughput& result, const Throughput& bare) {
    std::printf("  %-34s %8.1f MB/s  %6.1f %% of bare  (%zu bytes in %.2f s", who, result.mb_per_s(),
                bare.mb_per_s() > 0 ? 100.0 * result.mb_per_s() / bare.mb_per_s() : 0.0, result.bytes, result.seconds);
    if (result.usage && result.bytes > 0)
        std::printf(", per MB: %.1f ms CPU here, %.1f of it in user space, %.0f waits",
                    1e3 * result.usage->cpu_seconds / result.megabytes(),
                    1e3 * result.usage->user_seconds / result.megabytes(), result.usage->waits / result.megabytes());
    std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
    long mebibytes_newlines = 256;
    long mebibytes_long = 128;
    int echoes = 2000;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mebibytes") == 0) {
            mebibytes_newlines = std::atol(argv[i + 1]);
            mebibytes_long = std::max(1L, mebibytes_newlines / 2);
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--echoes") == 0) {
            echoes = std::atoi(argv[i + 1]);
        }
    }

    const Workload workloads[] = {
        {"newline-heavy text",
         "yes 'Corventis Trevalune: building 1234 modules, 56 warnings, 0 errors ...' | head -c " +
             std::to_string(mebibytes_newlines) + "M"},
        {"long lines", "head -c " + std::to_string(mebibytes_long) + "M /dev/urandom | base64 -w 0"},
    };
    const bool with_node = node_peer_available();
    if (!with_node) std::printf("node-pty: not installed (run bench/pty_node_peer/setup.sh); skipped\n");

    // Rounds interleave the contenders so that a busy machine slows them alike; each figure is
    // the best of its rounds.
    const auto best = [](Throughput& kept, const Throughput& candidate) {
        if (candidate.mb_per_s() > kept.mb_per_s()) kept = candidate;
    };
    for (const Workload& workload : workloads) {
        std::printf("\n%s: %s (best of %d rounds)\n", workload.name.c_str(), workload.command.c_str(), rounds);
        Throughput bare, polling, handoff, window, node;
        std::vector<double> polling_ratios, handoff_ratios, window_ratios;  // each to the bare loop of its round
        RoundCosts bare_costs, polling_costs, handoff_costs, window_costs;
        std::size_t rss_start = resident_kib(), rss_peak = rss_start;
        for (int round = 0; round < rounds; ++round) {
            const Throughput bare_round = bare_throughput(workload.command, BareReads::blocking);
            best(bare, bare_round);
            bare_costs.add(bare_round);
            const Throughput polling_round = bare_throughput(workload.command, BareReads::nonblocking_then_poll);
            best(polling, polling_round);
            polling_costs.add(polling_round);
            polling_ratios.push_back(polling_round.mb_per_s() / bare_round.mb_per_s());
            const SessionRun handed = session_throughput(workload.command, Delivery::handoff);
            const SessionRun received = session_throughput(workload.command, Delivery::window_thread);
            best(handoff, handed.throughput);
            best(window, received.throughput);
            handoff_costs.add(handed.throughput);
            window_costs.add(received.throughput);
            handoff_ratios.push_back(handed.throughput.mb_per_s() / bare_round.mb_per_s());
            window_ratios.push_back(received.throughput.mb_per_s() / bare_round.mb_per_s());
            rss_peak = std::max({rss_peak, handed.rss_peak_kib, received.rss_peak_kib});
            if (with_node)
                if (const auto measured = node_throughput(workload.command)) best(node, *measured);
        }
        print_throughput("bare C read loop", bare, bare);
        print_throughput("bare loop, non-blocking + poll", polling, bare);
        print_throughput("sessions, handed to window thread", handoff, bare);
        print_throughput("sessions, received + serialized", window, bare);
        if (with_node) print_throughput("node-pty", node, bare);
        // On a shared machine the bests of a few rounds swing widely; the ratio within each round
        // is the steadier figure.
        std::printf(
            "  median of the rounds' ratios to their bare loop: %.2f non-blocking + poll, %.2f handed over, %.2f "
            "received\n",
            median(polling_ratios), median(handoff_ratios), median(window_ratios));
        std::printf("  median per MB of the rounds, ms CPU / ms of it in user space / waits:");
        bare_costs.print("bare", ",");
        polling_costs.print("non-blocking + poll", ",");
        handoff_costs.print("handed over", ",");
        window_costs.print("received", "\n");
        std::printf("  memory (RSS KiB): %zu at start, peak %zu, %zu at end\n", rss_start, rss_peak, resident_kib());
    }

    std::printf("\nkey-to-echo latency, median of %d keys\n", echoes);
    const double bare = bare_echo_median_micros(echoes);
    const double handoff = session_echo_median_micros(echoes, Delivery::handoff);
    const double window = session_echo_median_micros(echoes, Delivery::window_thread);
    std::printf("  %-34s %8.1f us\n", "bare C loop", bare);
    std::printf("  %-34s %8.1f us  (%.2f x bare)\n", "sessions, handed to window thread", handoff, handoff / bare);
    std::printf("  %-34s %8.1f us  (%.2f x bare)\n", "sessions, received on window thread", window, window / bare);
    if (with_node) {
        if (const auto node = node_echo_median_micros(echoes)) {
            std::printf("  %-34s %8.1f us  (%.2f x bare)\n", "node-pty", *node, *node / bare);
            std::printf("  sessions / node-pty: %.2f (handoff), %.2f (window thread)\n", handoff / *node,
                        window / *node);
        }
    }
    return 0;
}

// Runtime area benchmarks, run by hand: area lock acquire + release per second alone and under
// contention (threads of one process, then two processes), beside a bare exclusive-create/unlink
// loop on the same disk; run-directory allocation + release with 0 and 50 live leases.
//
//   runtime_area_bench <scratch folder outside $TMPDIR>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/area_lock.h"
#include "runtime/managed_dir.h"
#include "runtime/process_identity.h"

namespace fs = std::filesystem;
using namespace trevalune::runtime;
using Clock = std::chrono::steady_clock;

namespace {

// main empties a folder, exports it as the runtime root and then runs the measurements on it one
// after another, each printing a rate from wall-clock time. The root has to be exported before the
// first lock or allocation. The lock figures share lock_rounds, run by one thread, by several, and
// by two forked children. The threads are joined before the fork, so the children start from a
// process with no other workers.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Acquire + release `rounds` times; returns how many succeeded.
int lock_rounds(int rounds) {
    int done = 0;
    // The result is a temporary of the condition, destroyed before the count rises, so no round
    // still holds it when the next one begins.
    for (int i = 0; i < rounds; ++i)
        if (lock_persistent_area("bench")) ++done;
    return done;
}

void bare_create_unlink(const fs::path& root, int rounds) {
    const fs::path file = root / ".bare.lock";
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        // O_EXCL fails if the file exists, so each round must unlink it for the next.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)!::write(fd, "pid=1\n", 6);
            ::fsync(fd);
            ::close(fd);
        }
        ::unlink(file.c_str());
    }
    std::printf("bare O_EXCL create + write + fsync + unlink: %.0f per second\n", rounds / seconds_since(start));
}

void contended(int threads, int rounds) {
    std::atomic<int> total{0};
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    // Each thread adds its count once, at its end, so the shared atomic costs nothing during the
    // rounds. The captured locals stay valid because the join below precedes the return.
    for (int t = 0; t < threads; ++t) workers.emplace_back([&] { total += lock_rounds(rounds); });
    for (auto& worker : workers) worker.join();
    const double elapsed = seconds_since(start);
    std::printf("lock acquire + release, %d threads: %.0f per second in all (%d of %d taken, %d busy)\n", threads,
                total / elapsed, total.load(), threads * rounds, threads * rounds - total.load());
}

void two_processes(int rounds) {
    const auto start = Clock::now();
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t child = ::fork();
        // _exit skips the stdio flush, which would print the parent's buffered lines a second
        // time. One missed round is enough for status 1.
        if (child == 0) ::_exit(lock_rounds(rounds) == rounds ? 0 : 1);
        children.push_back(child);
    }
    int failed = 0;
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    std::printf("lock acquire + release, 2 processes: %.0f per second in all (%d process(es) saw busy)\n",
                2 * rounds / seconds_since(start), failed);
}

void allocations(const fs::path& root, int live, int rounds) {
    // Clears what an earlier call left, so the count of leases is exactly `live`.
    fs::remove_all(root / "runs");
    fs::create_directories(root / "runs");
    const auto pid = static_cast<std::uint32_t>(::getpid());
    // The leases carry this process's own pid and identity, so their owner is running for the
    // whole measurement.
    const auto identity = *process_identity(pid);
    for (int i = 0; i < live; ++i) {
        const fs::path dir = root / "runs" / ("live-" + std::to_string(i));
        fs::create_directories(dir);
        std::ofstream(dir / kRunLeaseName)
            << "schemaVersion=2\npid=" << pid << "\nprocessIdentity=" << identity << "\nreservedMaxBytes=1\n";
    }
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        // dir ends with each iteration, so its release is timed too and directories do not pile up
        // over the rounds.
        auto dir = ManagedDir::allocate_with_reservation("bench", 1);
        if (!dir) {
            std::printf("allocation failed: %s\n", dir.error_text().c_str());
            return;
        }
    }
    std::printf("run directory allocate + release with %d live leases: %.0f per second\n", live,
                rounds / seconds_since(start));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <scratch folder outside $TMPDIR>\n", argv[0]);
        return 2;
    }
    // A subfolder of its own keeps remove_all away from whatever else the given folder holds.
    const fs::path root = fs::absolute(argv[1]) / "runtime-area-bench";
    fs::remove_all(root);
    fs::create_directories(root);
    // Replaces the mode the umask left, so group and others have no access.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("CORVENTIS_TREVALUNE_RUNTIME_ROOT", root.c_str(), 1);

    bare_create_unlink(root, 2000);
    {
        const auto start = Clock::now();
        const int done = lock_rounds(2000);
        std::printf("lock acquire + release, alone: %.0f per second\n", done / seconds_since(start));
    }
    contended(8, 100);
    two_processes(300);
    allocations(root, 0, 300);
    allocations(root, 50, 300);
    std::printf("a waiter that finds the lock held pauses 20 ms, so one contended hand-over costs up to 20 ms\n");
    fs::remove_all(root);
    return 0;
}

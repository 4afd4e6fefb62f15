// The supervised runner's costs, each beside a peer measured in the same run:
//   - one trivial CLI run through the wrapper and the runner, beside a bare posix_spawn + waitpid
//     of the same program;
//   - one supervision check (usage walk + free-space test) over a scratch folder of 10,000 files;
//   - the time from a run's deadline until the runner has returned with a three-level process tree
//     gone (the runner waits for the killed tree's pipes to close);
//   - a detection over three installed copies of the stand-in CLI, beside three bare runs of it.
//
//   cli_runner_bench [--runs N]
//
// Runs in ./cli-bench-scratch (the runtime root may not lie in $TMPDIR) and removes it afterwards.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_discovery.h"
#include "cli/cli_wrapper.h"
#include "cli/supervised_runner.h"
#include "platform/exec_search.h"
#include "platform/proc_stat.h"
#include "runtime/managed_dir.h"

// Runs four measurements one after another and prints a line of medians for each, with the peer's
// figure beside it where there is one. The parts share one scratch folder and this process's
// environment, which the started programs inherit. Their order matters: the last part replaces
// PATH and HOME for the whole process, so whatever depends on the caller's PATH is settled at the
// start. A part that gets a wrong result ends the program with 1 before its figures are printed,
// leaving the scratch folder in place.
extern char** environ;

namespace {
using namespace trevalune;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's samples keep their order. An even count yields the upper of
// the two middle values, not their mean: 30 samples give index 15, the sixteenth smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// posix_spawn + waitpid, the floor of starting a program and waiting for it.
double bare_run_ms(const std::vector<std::string>& argv) {
    // These pointers borrow the strings in argv, which must stay alive and unchanged until the
    // spawn returns. The closing null marks the end of the list.
    std::vector<char*> pointers;
    for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    // Output goes nowhere, as nobody reads it here.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The clock starts once the argument list and file actions are ready, so only the start and
    // the wait are timed.
    const auto start = Clock::now();
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument has to be a path. It returns an
    // error number, with 0 for success.
    const int spawned = ::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return ms_since(start);
}

// Makes one installed copy: a shell script and, in the same folder, the control file it names. For
// version 1.13.39 the control file reads {"commands":{"--version":{"stdout":"corventis
// 1.13.39"}}}. Each stream is a temporary that closes at the end of its statement, so the script
// is completely written before it is made executable. Its exec turns the shell into node instead
// of leaving a shell waiting on it.
void write_launcher(const fs::path& file, const std::string& node, const std::string& version) {
    fs::create_directories(file.parent_path());
    const fs::path control = file.parent_path() / "control.json";
    std::ofstream(control) << R"({"commands":{"--version":{"stdout":"corventis )" << version << R"("}}})";
    std::ofstream(file) << "#!/bin/sh\nCORVENTIS_STANDIN_CONTROL='" << control.string() << "' exec '" << node << "' '"
                        << TREVALUNE_SOURCE_DIR << "/tools/corventis-cli/bin/corventis.js' \"$@\"\n";
    ::chmod(file.c_str(), 0755);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 30;
    // Stopping one short of the end keeps argv[i + 1] a real argument, so a trailing --runs
    // without a number is ignored. Text that is not a number reads as 0 and becomes 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));

    const fs::path scratch = fs::absolute("cli-bench-scratch");
    // An earlier run that failed leaves its folder behind, and old files would upset the counts
    // and pid lists below.
    fs::remove_all(scratch);
    fs::create_directories(scratch / "rt");
    // Replaces the modes the umask gave, leaving both folders open to their owner alone.
    fs::permissions(scratch, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(scratch / "rt", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("CORVENTIS_TREVALUNE_RUNTIME_ROOT", (scratch / "rt").c_str(), 1);
    // Copied into a string because a later setenv of PATH may invalidate what getenv returned.
    // Node is looked up now, since the last part's PATH holds only the launchers' folders.
    const std::string original_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    const std::string node = platform::find_on_path("node", original_path).value_or("/usr/bin/node");

    // 1. A trivial run.
    std::vector<double> bare, supervised;
    for (int i = 0; i < runs; ++i) {
        // The two sides alternate, so a change in the machine's load weighs on both.
        bare.push_back(bare_run_ms({"/bin/true"}));
        const auto start = Clock::now();
        const auto outcome =
            cli::run_command_status_with_timeout_and_storage(cli::build_cli_command("/bin/true", {}), 30, std::nullopt);
        supervised.push_back(ms_since(start));
        if (!outcome || !outcome->success) {
            std::fprintf(stderr, "run failed: %s\n", outcome ? outcome->output.c_str() : outcome.error_text().c_str());
            return 1;
        }
    }
    std::vector<double> leases;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        {
            // The inner block destroys the lease before the clock is read, so its release is timed
            // too.
            auto lease = runtime::ManagedDir::allocate_with_reservation("process", runtime::kProcessRunReservation);
            if (!lease) return 1;
        }
        leases.push_back(ms_since(start));
    }
    std::printf(
        "trivial run        bare posix_spawn+waitpid %8.3f ms   wrapper+runner %8.3f ms   ratio %6.1f"
        "   (lease + release alone %.3f ms)\n",
        median(bare), median(supervised), median(supervised) / median(bare), median(leases));

    // 2. One supervision check over 10,000 files.
    const fs::path run_dir = scratch / "check";
    for (int i = 0; i < 10000; ++i) {
        // A hundred folders of a hundred files: file 250 goes into d2, which was created when i
        // was 200.
        const fs::path file = run_dir / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i));
        if (i % 100 == 0) fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }
    std::vector<double> checks, listing;
    for (int i = 0; i < std::max(5, runs / 3); ++i) {
        auto start = Clock::now();
        std::size_t seen = 0;
        // The count proves the tree is whole and makes the plain walk look at each entry's type.
        for (const auto& entry : fs::recursive_directory_iterator(run_dir)) seen += entry.is_regular_file() ? 1 : 0;
        listing.push_back(ms_since(start));
        start = Clock::now();
        const auto checked = cli::check_run_storage(run_dir, cli::kCollectedStreamLimit * 16, std::nullopt, 0);
        checks.push_back(ms_since(start));
        if (!checked || seen != 10000) {
            std::fprintf(stderr, "check failed: %s\n", checked ? "count" : checked.error_text().c_str());
            return 1;
        }
    }
    std::printf("check, 10,000 files  std::filesystem walk  %8.3f ms   storage check  %8.3f ms   ratio %6.1f\n",
                median(listing), median(checks), median(checks) / median(listing));

    // 3. Deadline to a three-level tree gone.
    std::vector<double> kills;
    for (int i = 0; i < std::max(3, runs / 10); ++i) {
        // A new pid file for each round, because the script appends to it.
        const fs::path pids = scratch / ("tree" + std::to_string(i));
        // The single quotes leave the inner $! and $$ to the inner shell, so the file receives the
        // pids of the sleep and of that shell. Both shells wait, which keeps the tree up well past
        // the deadline.
        const std::string script = "sh -c 'sleep 600 & echo $! >> " + pids.string() + "; echo $$ >> " + pids.string() +
                                   "; wait' & echo $! >> " + pids.string() + "; wait";
        const auto start = Clock::now();
        const auto outcome = cli::run_command_status_with_timeout_and_storage(
            cli::ProcessCommand{"/bin/sh", {"-c", script}, {}, {}}, 1, std::nullopt);
        // The limit is one second, so a return after 1,004 ms counts as 4 ms. Starting the tree is
        // included in that figure.
        const double after_deadline = ms_since(start) - 1000.0;
        std::ifstream in(pids);
        bool alive = false;
        for (pid_t pid = 0; in >> pid;) {
            const auto stat = platform::read_proc_stat(pid);
            // A zombie has already ended and only awaits its parent, so it counts as gone, as does
            // a pid with no stat to read.
            alive = alive || (stat && stat->state != 'Z');
        }
        // Here a successful outcome is the error: the run has to be cut off by its deadline.
        if (outcome || alive) {
            std::fprintf(stderr, "tree not ended: %s\n", outcome ? "outcome" : "processes left");
            return 1;
        }
        kills.push_back(after_deadline);
    }
    std::printf("kill, 3-level tree   deadline to return with the tree gone  %8.3f ms (median of %zu)\n", median(kills),
                kills.size());

    // 4. Detection over three candidates.
    std::string path_list;
    for (int i = 0; i < 3; ++i) {
        const fs::path launcher = scratch / ("cli" + std::to_string(i)) / "corventis";
        // Versions run from 1.13.39 to 1.13.41 with the newest last on PATH, so a detection that
        // settled for the first copy found would fail the check below.
        write_launcher(launcher, node, "1.13." + std::to_string(39 + i));
        path_list += (i ? ":" : "") + launcher.parent_path().string();
    }
    ::setenv("PATH", path_list.c_str(), 1);
    ::setenv("HOME", (scratch / "home").c_str(), 1);
    std::vector<double> detections, bare_probes;
    for (int i = 0; i < std::max(3, runs / 10); ++i) {
        // The three bare runs are added up, one after another, to stand against one whole
        // detection.
        double probes = 0;
        for (int k = 0; k < 3; ++k)
            probes += bare_run_ms({(scratch / ("cli" + std::to_string(k)) / "corventis").string(), "--version"});
        bare_probes.push_back(probes);
        const auto start = Clock::now();
        const auto detected = cli::detect_best_cli();
        detections.push_back(ms_since(start));
        if (!detected || detected->version != "1.13.41") {
            std::fprintf(stderr, "detection failed\n");
            return 1;
        }
    }
    std::printf("detection, 3 copies  3 bare --version runs %8.3f ms   detect_best_cli %8.3f ms   ratio %6.2f\n",
                median(bare_probes), median(detections), median(detections) / median(bare_probes));

    fs::remove_all(scratch);
    return 0;
}

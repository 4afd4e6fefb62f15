// Sandbox copy benchmark, run by hand: a project of 100,000 files, 10,000 kept beside a
// node_modules of 90,000 (skipped unopened), copied by copy_sandbox_tree, against `cp -a` of the
// same kept files in the same run; then one usage walk of the copy (what the growth guard's
// baseline cost before the copy counted it); then the whole sandboxed check (`npm run lint` of a
// script that does nothing) against the same check in place, alternating, medians of `rounds` (5
// by default). The check's figure includes the copy's removal, which happens before the check
// answers. Then where a sandboxed check's time goes: its steps taken one at a time in the order the
// check takes them (lease, copy, the script run in the copy, the copy's removal), medians of
// `rounds`. Last, the disk's own floor beside them: the same files made from memory and removed
// again by a bare loop, a folder per thread on as many threads as the copy has, no listing and no
// checks, and the best ratio a sandboxed check could reach here with that floor alone.
//
//   sandbox_copy_bench <scratch folder outside $TMPDIR> [rounds]

#include "cli/sandbox_copy.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/project_checks.h"
#include "runtime/disk_accounting.h"
#include "runtime/managed_dir.h"
#include "support/helper_threads.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void write_files(const fs::path& folder, int folders, int per_folder, std::size_t bytes) {
    const std::string content(bytes, 'x');
    for (int f = 0; f < folders; ++f) {
        const fs::path dir = folder / ("d" + std::to_string(f));
        fs::create_directories(dir);
        for (int i = 0; i < per_folder; ++i) {
            const int fd =
                ::open((dir / ("f" + std::to_string(i) + ".ts")).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            (void)!::write(fd, content.data(), content.size());
            ::close(fd);
        }
    }
}

// The floor under the copy and its removal: `folders` folders of `per_folder` files of `bytes`
// made in `root` (the first file of the first folder left out, as in the check), then removed, each
// folder on one of `threads` threads. The files' bytes come from memory, or with `source` from the
// same files below it, each opened, read and closed as a copy must. Returns the seconds of both.
std::pair<double, double> bare_create_and_remove(const fs::path& root, const std::optional<fs::path>& source,
                                                 int folders, int per_folder, std::size_t bytes, std::size_t threads) {
    const std::string content(bytes, 'x');
    const int source_fd = source ? ::open(source->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ::mkdir(root.c_str(), 0700);
    const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<int> folder_fds(static_cast<std::size_t>(folders));
    const auto on_threads = [&](const auto& per_folder_work) {
        std::atomic<int> next{0};
        const auto work = [&] {
            for (int f = next++; f < folders; f = next++) per_folder_work(f);
        };
        std::vector<std::thread> running;
        for (std::size_t i = 1; i < threads; ++i) running.emplace_back(work);
        work();
        for (std::thread& thread : running) thread.join();
    };
    const auto name = [](const char* prefix, int i) { return prefix + std::to_string(i); };
    auto start = Clock::now();
    for (int f = 0; f < folders; ++f) {
        ::mkdirat(root_fd, name("d", f).c_str(), 0755);
        folder_fds[static_cast<std::size_t>(f)] = ::openat(root_fd, name("d", f).c_str(), O_RDONLY | O_DIRECTORY);
    }
    on_threads([&](int f) {
        std::string buffer = content;
        const std::string folder = name("d", f) + "/";
        for (int i = f == 0 ? 1 : 0; i < per_folder; ++i) {
            const std::string file = name("f", i) + ".ts";
            if (source_fd >= 0) {
                const int in = ::openat(source_fd, (folder + file).c_str(), O_RDONLY | O_CLOEXEC);
                (void)!::read(in, buffer.data(), buffer.size());
                ::close(in);
            }
            const int fd = ::openat(folder_fds[static_cast<std::size_t>(f)], file.c_str(),
                                    O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
            (void)!::write(fd, buffer.data(), buffer.size());
            ::close(fd);
        }
    });
    const double created = seconds_since(start);
    start = Clock::now();
    on_threads([&](int f) {
        for (int i = f == 0 ? 1 : 0; i < per_folder; ++i)
            ::unlinkat(folder_fds[static_cast<std::size_t>(f)], (name("f", i) + ".ts").c_str(), 0);
        ::close(folder_fds[static_cast<std::size_t>(f)]);
        ::unlinkat(root_fd, name("d", f).c_str(), AT_REMOVEDIR);
    });
    const double removed = seconds_since(start);
    ::close(root_fd);
    ::rmdir(root.c_str());
    if (source_fd >= 0) ::close(source_fd);
    return {created, removed};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <scratch folder>\n", argv[0]);
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]) / "sandbox-copy-bench";
    fs::remove_all(root);
    const fs::path project = root / "project";
    write_files(project / "src", 100, 100, 2048);           // 10,000 kept files, 20 MB
    write_files(project / "node_modules", 900, 100, 1024);  // 90,000 skipped files
    std::printf("project: 10,000 kept files of 2 KiB, node_modules of 90,000 files\n");

    const fs::path copy = root / "copy";
    fs::create_directories(copy);
    auto start = Clock::now();
    const auto copied = trevalune::cli::copy_sandbox_tree(project, copy);
    const double ours = seconds_since(start);
    if (!copied) {
        std::printf("copy failed: %s\n", copied.error_text().c_str());
        return 1;
    }
    start = Clock::now();
    const std::string command = "cp -a '" + (project / "src").string() + "' '" + (root / "cp-copy").string() + "'";
    if (std::system(command.c_str()) != 0) return 1;
    const double peer = seconds_since(start);
    std::printf("copy_sandbox_tree: %.3f s; cp -a of the kept files: %.3f s; ratio %.2f\n", ours, peer, ours / peer);

    start = Clock::now();
    const auto usage = trevalune::runtime::directory_usage(copy);
    std::printf("a usage walk of the copy (the check counts instead): %.3f s (%llu bytes)\n", seconds_since(start),
                static_cast<unsigned long long>(usage ? *usage : 0));

    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    {
        // 9,999 sources and the package file: the most a sandboxed check takes.
        fs::remove(project / "src/d0/f0.ts");
        const int fd = ::open((project / "package.json").c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        const std::string package = R"({"name":"bench","scripts":{"lint":"node -e 0"}})";
        (void)!::write(fd, package.data(), package.size());
        ::close(fd);
    }
    ::setenv("CORVENTIS_TREVALUNE_RUNTIME_ROOT", (root / "rt").c_str(), 1);
    std::vector<double> in_place, sandboxed;
    for (int i = -1; i < rounds; ++i) {  // one of each first, unmeasured
        start = Clock::now();
        const auto plain = trevalune::cli::run_stabilize_in_dir(project.string(), trevalune::cli::StabilizeIn::project);
        const double plain_s = seconds_since(start);
        start = Clock::now();
        const auto boxed = trevalune::cli::run_stabilize_in_dir(project.string(), trevalune::cli::StabilizeIn::sandbox);
        const double boxed_s = seconds_since(start);
        if (!plain || !boxed || !plain->success || !boxed->success) {
            std::printf("check failed: %s\n", !boxed ? boxed.error_text().c_str() : "the script failed");
            return 1;
        }
        if (i < 0) continue;
        in_place.push_back(plain_s);
        sandboxed.push_back(boxed_s);
    }
    std::printf("sandboxed check: %.3f s; the same check in place: %.3f s; ratio %.2f; %.3f s more (medians of %d)\n",
                median(sandboxed), median(in_place), median(sandboxed) / median(in_place),
                median(sandboxed) - median(in_place), rounds);

    struct Step {
        const char* name;
        std::vector<double> seconds;
    };
    std::vector<Step> steps{{"lease", {}}, {"copy", {}}, {"script in the copy", {}}, {"removal", {}}};
    for (int i = 0; i < rounds; ++i) {
        start = Clock::now();
        std::optional<trevalune::runtime::ManagedDir> run;
        auto leased = trevalune::runtime::ManagedDir::allocate_with_reservation(
            "stabilize", trevalune::runtime::kStabilizeRunReservation);
        if (!leased) return std::printf("lease failed: %s\n", leased.error_text().c_str()), 1;
        run.emplace(std::move(leased).value());
        const auto workspace = run->create_subfolder("workspace");
        if (!workspace) return 1;
        steps[0].seconds.push_back(seconds_since(start));
        start = Clock::now();
        trevalune::cli::SandboxCopyUsage counted;
        if (!trevalune::cli::copy_sandbox_tree(project, *workspace, &counted)) return 1;
        steps[1].seconds.push_back(seconds_since(start));
        start = Clock::now();
        const auto checked =
            trevalune::cli::run_stabilize_in_dir(workspace->string(), trevalune::cli::StabilizeIn::project);
        if (!checked || !checked->success) return 1;
        steps[2].seconds.push_back(seconds_since(start));
        start = Clock::now();
        run.reset();
        steps[3].seconds.push_back(seconds_since(start));
    }
    std::printf("a sandboxed check's steps, medians of %d:", rounds);
    for (const Step& step : steps) std::printf(" %s %.3f s;", step.name, median(step.seconds));
    std::printf("\n");

    std::vector<double> bare_made, bare_copied, bare_removed;
    for (int i = 0; i < rounds; ++i) {
        const std::size_t threads = trevalune::file_work_threads();
        bare_made.push_back(bare_create_and_remove(root / "bare", std::nullopt, 100, 100, 2048, threads).first);
        const auto [bare_copy, removed] =
            bare_create_and_remove(root / "bare", project / "src", 100, 100, 2048, threads);
        bare_copied.push_back(bare_copy);
        bare_removed.push_back(removed);
    }
    const double floor_s = median(bare_copied) + median(bare_removed);
    std::printf(
        "the disk's floor, the same files by a bare loop on %zu threads, medians of %d: made from memory %.3f s, "
        "copied %.3f s, removed %.3f s; the best a sandboxed check could be here: %.2f of the check in place\n",
        trevalune::file_work_threads(), rounds, median(bare_made), median(bare_copied), median(bare_removed),
        (median(in_place) + floor_s) / median(in_place));
    fs::remove_all(root);
    return 0;
}

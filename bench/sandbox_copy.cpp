// Sandbox copy benchmark, run by hand: a project of 100,000 files, 10,000 kept beside a
// node_modules of 90,000 (skipped unopened), copied by copy_sandbox_tree, against `cp -a` of the
// same kept files in the same run; then one 1 GiB-guard usage walk of the copy; then the whole
// sandboxed check (`npm run lint` of a script that does nothing) against the same check in place,
// alternating, medians of `rounds` (5 by default). The check's figure includes the copy's removal,
// which happens before the check answers. Last, where a sandboxed check's time goes: its steps
// taken one at a time in the order the check takes them (lease, copy, the guard's first usage
// walk, the script run in the copy, the copy's removal), medians of `rounds`.
//
//   sandbox_copy_bench <scratch folder outside $TMPDIR> [rounds]

#include "cli/sandbox_copy.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/project_checks.h"
#include "runtime/disk_accounting.h"
#include "runtime/managed_dir.h"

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
    std::printf("guard usage walk of the copy: %.3f s (%llu bytes)\n", seconds_since(start),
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
    std::printf("sandboxed check: %.3f s; the same check in place: %.3f s; ratio %.2f (medians of %d)\n",
                median(sandboxed), median(in_place), median(sandboxed) / median(in_place), rounds);

    struct Step {
        const char* name;
        std::vector<double> seconds;
    };
    std::vector<Step> steps{
        {"lease", {}}, {"copy", {}}, {"usage walk", {}}, {"script in the copy", {}}, {"removal", {}}};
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
        if (!trevalune::cli::copy_sandbox_tree(project, *workspace)) return 1;
        steps[1].seconds.push_back(seconds_since(start));
        start = Clock::now();
        (void)trevalune::runtime::directory_usage(run->path());
        steps[2].seconds.push_back(seconds_since(start));
        start = Clock::now();
        const auto checked =
            trevalune::cli::run_stabilize_in_dir(workspace->string(), trevalune::cli::StabilizeIn::project);
        if (!checked || !checked->success) return 1;
        steps[3].seconds.push_back(seconds_since(start));
        start = Clock::now();
        run.reset();
        steps[4].seconds.push_back(seconds_since(start));
    }
    std::printf("a sandboxed check's steps, medians of %d:", rounds);
    for (const Step& step : steps) std::printf(" %s %.3f s;", step.name, median(step.seconds));
    std::printf("\n");
    fs::remove_all(root);
    return 0;
}

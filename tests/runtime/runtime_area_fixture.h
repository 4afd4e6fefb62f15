#pragma once
// A private runtime root per test, and the pieces tests build runtime files from: ages set with
// utimensat, a pid that belongs to no process, lease texts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

#include "runtime/process_identity.h"
#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace trevalune::runtime::testing {

namespace fs = std::filesystem;
using trevalune::testing::entries_of;
using trevalune::testing::read_file;
using trevalune::testing::write_file;

// Sets the last-modified time of `path` itself (not a link's target) to `seconds_ago` before now.
inline void set_age(const fs::path& path, std::int64_t seconds_ago) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec times[2] = {now, {now.tv_sec - seconds_ago, now.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The pid of a child that has exited and been reaped: no process has it (until the kernel hands
// it out again, which takes a full turn of the pid range).
inline std::uint32_t reaped_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<std::uint32_t>(child);
}

inline std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }
inline std::uint64_t own_identity() { return process_identity(own_pid()).value(); }

inline std::string lease_text(std::uint32_t pid, std::uint64_t identity, std::uint64_t reserved) {
    return "schemaVersion=2\npid=" + std::to_string(pid) + "\nprocessIdentity=" + std::to_string(identity) +
           "\nreservedMaxBytes=" + std::to_string(reserved) + "\n";
}

// Every test gets its own runtime root, named through the override variable.
class RuntimeAreaTest : public ::testing::Test {
protected:
    trevalune::testing::ScratchDir scratch;
    trevalune::testing::ScopedEnv root_env{"CORVENTIS_TREVALUNE_RUNTIME_ROOT", (scratch / "rt").string()};

    fs::path root() const { return scratch / "rt"; }
    fs::path runs() const { return root() / "runs"; }
    fs::path updates() const { return root() / "updates"; }

    // A run directory as another process would have left it; returns its path.
    fs::path plant_run(const std::string& name, const std::string& lease, std::int64_t age_seconds = 0) {
        const fs::path dir = runs() / name;
        fs::create_directories(dir);
        trevalune::testing::write_file(dir / ".corventis-trevalune-run", lease);
        set_age(dir, age_seconds);
        return dir;
    }
};

}  // namespace trevalune::runtime::testing

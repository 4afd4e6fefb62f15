/*
 * Checks the search for a program in a colon-separated folder list, and the choice of what to exec
 * for a command. The first test lays out folders in which "tool" is unusable or runnable, then
 * passes path lists as plain text, so the PATH of the test process plays no part. The second test
 * hands over an Environment, where a missing PATH is a case of its own.
 */
#include "platform/exec_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace trevalune::platform {
namespace {
namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

// The mode is set after the write, so the umask has no say in it; the default is 0700.
void make_program(const fs::path& path, fs::perms permissions = fs::perms::owner_all) {
    write_file(path, "#!/bin/sh\n");
    fs::permissions(path, permissions);
}

TEST(ExecSearch, TakesTheFirstExecutableRegularFileOfAnAbsoluteEntry) {
    ScratchDir scratch;
    const fs::path plain = scratch / "plain", runnable = scratch / "runnable", later = scratch / "later";
    fs::create_directories(plain);
    make_program(plain / "tool", fs::perms::owner_read | fs::perms::owner_write);  // not executable
    fs::create_directories(scratch / "dir-named" / "tool");                        // a folder of that name
    make_program(runnable / "tool");
    make_program(later / "tool");
    // The closing colon lets a case append further folders. Used alone, the list ends in an empty
    // entry, which must not count as the current folder.
    const std::string dirs = plain.string() + ":" + (scratch / "dir-named").string() + ":";
    // Running as root, access(X_OK) still wants an execute bit somewhere: the plain file stays skipped.
    struct Case {
        std::string path_list;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {dirs + runnable.string() + ":" + later.string(), (runnable / "tool").string()},
        {runnable.string() + "/:" + later.string(), (runnable / "tool").string()},  // one separator, not two
        {"::relative:.:" + later.string(), (later / "tool").string()},              // empty and relative skipped
        {dirs, std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(find_on_path("tool", c.path_list), c.found) << c.path_list;
    // The full search keeps the order of the list and its repeats: "runnable" is listed twice, so
    // its tool comes back twice.
    EXPECT_EQ(find_all_on_path("tool", dirs + runnable.string() + ":" + later.string() + ":" + runnable.string()),
              (std::vector<std::string>{(runnable / "tool").string(), (later / "tool").string(),
                                        (runnable / "tool").string()}));
    EXPECT_EQ(find_on_path("sub/tool", runnable.string()), std::nullopt);
    // An empty name joined to a folder would give the folder itself, which does carry execute
    // bits.
    EXPECT_EQ(find_on_path("", runnable.string()), std::nullopt);
}

TEST(ExecSearch, ProgramToExecLooksUpBareNamesOnTheCommandsOwnPath) {
    ScratchDir scratch;
    make_program(scratch / "tool");
    const Environment with_path{{"PATH", scratch.path().string()}};
    EXPECT_EQ(program_to_exec("tool", with_path), (scratch / "tool").string());
    // A name that is not found comes back as it was given, not as an error.
    EXPECT_EQ(program_to_exec("missing-tool", with_path), "missing-tool");
    // The slash makes this a path, so it stays unchanged although the folder on PATH holds a
    // "tool".
    EXPECT_EQ(program_to_exec("./tool", with_path), "./tool");
    EXPECT_EQ(program_to_exec("", with_path), "");
    EXPECT_EQ(program_to_exec("sh", {}), "/bin/sh");  // no PATH: the system's default directories
}

}  // namespace
}  // namespace trevalune::platform

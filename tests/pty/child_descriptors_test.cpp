// A started program holds only its three standard streams, whatever this process has open: a
// leaked descriptor would keep a pipe or a terminal of someone else alive.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "platform/child_process.h"
#include "pty/shell_process.h"
#include "test_support/poll_until.h"

namespace trevalune {
namespace {
namespace fs = std::filesystem;

std::set<std::string> descriptors_of(pid_t pid) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(ChildDescriptors, OnlyTheStandardStreamsReachTheChild) {
    // Inheritable on purpose: only closing every other descriptor in the child keeps them out.
    const platform::UniqueFd inheritable(::open("/dev/null", O_RDONLY));
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const platform::UniqueFd pipe_read(pipe_fds[0]), pipe_write(pipe_fds[1]);
    ASSERT_TRUE(inheritable.valid());

    const platform::Environment environment = platform::process_environment();
    struct Plan {
        std::string name;
        std::function<std::shared_ptr<platform::ChildProcess>()> start;
    };
    std::optional<pty::PseudoTerminal> terminal;
    const Plan plans[] = {
        {"terminal",
         [&]() -> std::shared_ptr<platform::ChildProcess> {
             auto opened = pty::PseudoTerminal::open({24, 80});
             if (!opened) return nullptr;
             terminal.emplace(std::move(*opened));
             auto shell = pty::spawn_shell({"sleep", {"sleep", "1000"}, environment, std::nullopt}, *terminal);
             return shell ? *shell : nullptr;
         }},
        {"piped",
         [&]() -> std::shared_ptr<platform::ChildProcess> {
             auto piped = platform::ChildProcess::spawn_piped({"sleep", {"sleep", "1000"}, environment, {}});
             return piped ? std::move(piped->process) : nullptr;
         }},
    };
    for (const Plan& plan : plans) {
        const std::shared_ptr<platform::ChildProcess> child = plan.start();
        ASSERT_TRUE(child) << plan.name;
        // A program may open and close files while it starts; a leaked descriptor never goes.
        std::set<std::string> seen;
        EXPECT_TRUE(testing::poll_until([&] {
            seen = descriptors_of(child->pid());
            return seen == std::set<std::string>{"0", "1", "2"};
        })) << plan.name
            << ": " << ::testing::PrintToString(seen);
    }
}

}  // namespace
}  // namespace trevalune

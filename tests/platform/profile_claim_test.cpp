#include "platform/profile_claim.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "test_support/scratch_dir.h"

namespace trevalune::platform {
namespace {
using testing::ScratchDir;
using Clock = std::chrono::steady_clock;

// A profile folder whose path is longer than a socket address may be.
std::filesystem::path deep_profile(const ScratchDir& scratch) {
    return scratch / std::string(120, 'p') / std::string(120, 'q') / "io.corventis.trevalune";
}

// Another process that takes the claim and then neither serves nor ends until it is killed.
pid_t holder_that_never_answers(const std::filesystem::path& folder) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        auto claim = ProfileClaim::take(folder);
        const char taken = claim && *claim ? 'y' : 'n';
        (void)!::write(ready[1], &taken, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char taken = 0;
    EXPECT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(taken, 'y');
    return pid;
}

TEST(ProfileClaim, OneHolderAtATimeAndADeadOneBlocksNothing) {
    ScratchDir scratch;
    const auto folder = deep_profile(scratch);
    const pid_t holder = holder_that_never_answers(folder);
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    const auto refused = ProfileClaim::take(folder);
    ASSERT_TRUE(refused) << refused.error_text();
    EXPECT_FALSE(*refused) << "a second claim while the first holder lives";
    EXPECT_EQ(ask_claim_holder_to_present(folder, Clock::now() + std::chrono::milliseconds(300)).error_text(),
              "the running instance did not answer");

    // Killed without a chance to clean up: its socket file stays, its lock goes with it.
    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    ASSERT_TRUE(std::filesystem::exists(folder / kInstanceSocketName));
    auto taken = ProfileClaim::take(folder);
    ASSERT_TRUE(taken) << taken.error_text();
    ASSERT_TRUE(*taken);

    // The new holder answers later starts, each after presenting.
    static std::atomic<int> presented{0};
    auto* claim = new ProfileClaim(std::move(**taken));  // served until the test process ends
    std::thread([claim] { claim->serve([] { ++presented; }); }).detach();
    for (int start = 1; start <= 3; ++start) {
        const auto asked = ask_claim_holder_to_present(folder, Clock::now() + std::chrono::seconds(20));
        ASSERT_TRUE(asked) << asked.error_text();
        EXPECT_EQ(presented.load(), start);
    }
    EXPECT_FALSE(*ProfileClaim::take(folder));
}

TEST(ProfileClaim, ProfilesAreClaimedApart) {
    ScratchDir scratch;
    auto first = ProfileClaim::take(scratch / "first");
    auto second = ProfileClaim::take(scratch / "second");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second);
    // No holder at all: nothing answers, and the ask says so instead of waiting on.
    std::filesystem::create_directories(scratch / "none");
    EXPECT_EQ(ask_claim_holder_to_present(scratch / "none", Clock::now() + std::chrono::milliseconds(200)).error_text(),
              "the running instance did not answer");
}

}  // namespace
}  // namespace trevalune::platform

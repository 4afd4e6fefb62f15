/*
 * Checks that a callable wrapper takes its captured state along when moved and frees it when
 * destroyed.
 */
#include "support/unique_function.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace trevalune {
namespace {

TEST(UniqueFunction, OwnsMoveOnlyStateAndHandsItOnWhenMoved) {
    auto owned = std::make_unique<std::string>("kept");
    // The captured unique_ptr makes this lambda move-only, so std::function could not hold it.
    UniqueFunction<std::string(int)> first = [owned = std::move(owned)](int n) { return *owned + std::to_string(n); };
    ASSERT_TRUE(first);
    EXPECT_EQ(first(1), "kept1");

    UniqueFunction<std::string(int)> second = std::move(first);
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): the moved-from function is empty
    EXPECT_EQ(second(2), "kept2");

    second = nullptr;
    EXPECT_FALSE(second);
}

TEST(UniqueFunction, ReleasesItsStateWhenDestroyed) {
    auto watched = std::make_shared<int>(0);
    {
        UniqueFunction<void()> task = [copy = watched] { ++*copy; };
        task();
        // One owner is watched, the other the copy captured in task; leaving the block must drop
        // the count to 1.
        EXPECT_EQ(watched.use_count(), 2);
    }
    EXPECT_EQ(*watched, 1);
    EXPECT_EQ(watched.use_count(), 1);
}

}  // namespace
}  // namespace trevalune

/*
 * Checks when memory is given back after a burst of traffic. The first test feeds byte counts to
 * BurstWatch by hand and compares its verdict at the end of each interval. The second runs
 * BurstMemoryReturn with a real timer on GLib's default main context and counts the callbacks.
 */
#include "shell/burst_memory_return.h"

#include <gtest/gtest.h>

#include <vector>

namespace trevalune::shell {
namespace {

using Step = BurstWatch::Step;

TEST(BurstWatch, ReturnsTheMemoryOnceABurstIsOverAndNeverForLightTraffic) {
    // Each interval's traffic, and what the watch says at its end.
    struct Case {
        const char* what;
        std::vector<std::size_t> intervals;
        std::vector<Step> steps;
    };
    constexpr std::size_t busy = 1000;
    // The limit itself counts as busy: 1000 starts or prolongs a burst, 999 ends it. Two intervals
    // of 999 make 1998 together, yet both give done, because bytes are not summed across
    // intervals.
    const Case cases[] = {
        {"a burst, then a quiet interval", {5000, 0}, {Step::keep_watching, Step::return_memory}},
        {"a long burst ends with a trickle",
         {1000, 3000, 2000, 999},
         {Step::keep_watching, Step::keep_watching, Step::keep_watching, Step::return_memory}},
        {"light traffic only", {999}, {Step::done}},
        {"light traffic that adds up stays light", {999, 999}, {Step::done, Step::done}},
        {"after a return, a new burst counts from nothing",
         {4000, 10, 500},
         {Step::keep_watching, Step::return_memory, Step::done}},
    };
    for (const Case& c : cases) {
        // One watch serves the whole case, so a burst is remembered from one interval to the next.
        BurstWatch watch(busy);
        std::vector<Step> steps;
        for (const std::size_t bytes : c.intervals) {
            watch.add(bytes);
            steps.push_back(watch.interval_ended());
        }
        EXPECT_EQ(steps, c.steps) << c.what;
    }
}

TEST(BurstMemoryReturn, ReturnsOnTheWindowThreadAfterTheBurstAndStopsItsTimer) {
    int returns = 0;
    GMainContext* context = g_main_context_default();
    {
        BurstMemoryReturn memory([&returns] { ++returns; }, 1);
        memory.traffic(BurstMemoryReturn::kBusyBytes);
        // The first interval carried the burst, the next one nothing: then the return, once.
        while (returns == 0) g_main_context_iteration(context, TRUE);
        EXPECT_EQ(returns, 1);
        EXPECT_FALSE(g_main_context_pending(context)) << "the timer runs on";
    }
    // Gone with its timer still armed: nothing fires into it.
    {
        // Destroyed before the context is iterated again; the loop below then dispatches whatever
        // is ready, and the count must stay at 1.
        BurstMemoryReturn memory([&returns] { ++returns; }, 1);
        memory.traffic(BurstMemoryReturn::kBusyBytes);
    }
    while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
    EXPECT_EQ(returns, 1);
}

}  // namespace
}  // namespace trevalune::shell

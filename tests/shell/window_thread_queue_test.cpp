/*
 * Checks on which thread and in what order queued tasks run when the default GLib main context is
 * iterated. Each test posts tasks that record themselves in a local list, then run_until turns the
 * loop on the test's own thread until the list has the expected length. Nothing posted runs before
 * that, so the tests can queue a whole sequence first and compare the complete order afterwards.
 */
#include "shell/window_thread_queue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace trevalune::shell {
namespace {

// Iterates the default main context (this test's "window thread") until `done` or the deadline.
bool run_until(const std::function<bool()>& done, std::chrono::seconds deadline = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // FALSE keeps the iteration from blocking when no source is ready; a blocking one could
        // sleep past the deadline without checking it again.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::yield();
    }
    return true;
}

TEST(WindowThreadQueue, TasksFromEachThreadRunOnTheLoopInPostingOrder) {
    WindowThreadQueue queue;
    constexpr int kThreads = 4, kPerThread = 500;
    std::vector<std::vector<int>> seen(kThreads);  // touched on the loop thread only
    const auto loop_thread = std::this_thread::get_id();
    bool wrong_thread = false;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                queue.post([&, t, i] {
                    wrong_thread |= std::this_thread::get_id() != loop_thread;
                    seen[t].push_back(i);
                });
        });
    }
    // The posters are joined before the loop is first turned, so all 4 * 500 = 2000 tasks are
    // posted by then.
    for (auto& poster : posters) poster.join();
    ASSERT_TRUE(run_until([&] {
        std::size_t total = 0;
        for (const auto& list : seen) total += list.size();
        return total == kThreads * kPerThread;
    }));
    EXPECT_FALSE(wrong_thread);
    // Only the order within one poster's list is checked; how the four threads interleave is left
    // open.
    for (const auto& list : seen) {
        std::vector<int> expected(kPerThread);
        for (int i = 0; i < kPerThread; ++i) expected[i] = i;
        EXPECT_EQ(list, expected);
    }
}

TEST(WindowThreadQueue, APostFromTheLoopThreadRunsAfterWhatWasQueuedBefore) {
    WindowThreadQueue queue;
    std::vector<std::string> order;
    queue.post([&] {
        order.push_back("first");
        // Posted while "first" is running, when "second" is already queued, so it lands behind
        // both.
        queue.post([&] { order.push_back("posted by first"); });
        order.push_back("first done");
    });
    queue.post([&] { order.push_back("second"); });
    ASSERT_TRUE(run_until([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "first done", "second", "posted by first"}));
}

TEST(WindowThreadQueue, RunOrPostRunsAtOnceOnlyWhenNothingWaitsBeforeIt) {
    WindowThreadQueue queue;
    std::vector<std::string> order;
    queue.run_or_post([&] { order.push_back("nothing waits: at once"); });
    EXPECT_EQ(order, std::vector<std::string>{"nothing waits: at once"});

    queue.post([&] {
        order.push_back("queued");
        // From within a batch, behind the task still left of it.
        queue.run_or_post([&] { order.push_back("from the batch"); });
    });
    queue.post([&] { order.push_back("left of the batch"); });
    queue.run_or_post([&] { order.push_back("behind the queued"); });
    // Joining here fixes this task's place: it is queued after "behind the queued" and before the
    // loop runs "queued", whose own run_or_post therefore comes last.
    std::thread([&] { queue.run_or_post([&] { order.push_back("from another thread"); }); }).join();
    EXPECT_EQ(order.size(), 1u) << "nothing ran ahead of the queued tasks";
    ASSERT_TRUE(run_until([&] { return order.size() == 6; }));
    EXPECT_EQ(order, (std::vector<std::string>{"nothing waits: at once", "queued", "left of the batch",
                                               "behind the queued", "from another thread", "from the batch"}));
}

TEST(WindowThreadQueue, ABatchsEndRunsInTheSameWakeUpUnlessTasksWerePostedMeanwhile) {
    WindowThreadQueue queue;
    std::vector<std::string> order;
    // With no batch running, the callback has to wait for the loop, as the empty list on the next
    // line shows.
    queue.at_batch_end([&] { order.push_back("outside a batch: posted"); });
    EXPECT_TRUE(order.empty());
    queue.post([&] {
        order.push_back("first");
        // Registered during the first task, yet it runs after "second", which belongs to the same
        // batch.
        queue.at_batch_end([&] { order.push_back("end"); });
    });
    queue.post([&] { order.push_back("second"); });
    ASSERT_TRUE(run_until([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<std::string>{"outside a batch: posted", "first", "second", "end"}));
    EXPECT_FALSE(g_main_context_pending(nullptr)) << "one wake-up for the batch and its end";

    order.clear();
    queue.post([&] {
        queue.at_batch_end([&] { order.push_back("end"); });
        // This post comes after the first at_batch_end call but still runs ahead of it: a task
        // posted during the batch goes before the batch's end callbacks.
        queue.post([&] { order.push_back("posted meanwhile"); });
        // And one from within the end: a batch of its own again.
        queue.at_batch_end([&] { queue.at_batch_end([&] { order.push_back("end of the end"); }); });
    });
    ASSERT_TRUE(run_until([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"posted meanwhile", "end", "end of the end"}));
}

}  // namespace
}  // namespace trevalune::shell

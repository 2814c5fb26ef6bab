/*
 * Exercises the executor through its public calls, recording in atomics, a guarded vector and
 * shared_ptr counts what the tasks did. Where a test needs a known queue state, its first task
 * blocks on a shared future; the test waits for that task to start, posts more behind it, then
 * fulfils the promise.
 */
#include "kesmor/framework/task_executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "kesmor/testing/alloc_counter.hpp"

namespace kesmor::framework {
namespace {

using namespace std::chrono_literals;

// Gives up silently after 5000 sleeps, at least five seconds, so a stalled executor fails the
// caller's next assertion instead of hanging here. Callers must check the result themselves.
void wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(1ms);
}

TEST(TaskExecutor, RunsTasksOneAtATimeInPostOrder) {
    TaskExecutor executor;
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    int posted = 0;
    for (int i = 0; i < 40; ++i) {
        // post in bursts smaller than the queue, so every post is accepted
        while (!executor.try_post([&, i] {
            // fetch_add returns the value before the increment: 0 for a lone task, 1 or more while
            // another is still inside.
            if (running.fetch_add(1) != 0) overlapped = true;
            std::this_thread::sleep_for(50us);
            {
                std::lock_guard g(lock);
                order.push_back(i);
            }
            running.fetch_sub(1);
        }))
            std::this_thread::sleep_for(100us);
        ++posted;
    }
    wait_until([&] {
        std::lock_guard g(lock);
        return order.size() == 40u;
    });
    std::vector<int> expected(40);
    for (int i = 0; i < 40; ++i) expected[i] = i;
    std::lock_guard g(lock);
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped.load());
}

TEST(TaskExecutor, FullQueueRefusesWithoutBlockingOrAllocating) {
    TaskExecutor executor;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> first_started{false};
    ASSERT_TRUE(executor.try_post([gate, &first_started] {
        first_started = true;
        gate.wait();
    }));
    wait_until([&] { return first_started.load(); });

    std::atomic<int> ran{0};
    std::size_t accepted = 0;
    {
        testing::AllocationCounter counter;
        // Five attempts beyond the capacity make refusals certain, so the allocation count covers
        // them too. With one slot held by the blocked task, six attempts are refused.
        for (std::size_t i = 0; i < TaskExecutor::kQueueCapacity + 5; ++i)
            if (executor.try_post([&ran] { ran.fetch_add(1); })) ++accepted;
        EXPECT_EQ(counter.count(), 0u);
    }
    // the running task keeps its slot until it has finished
    EXPECT_EQ(accepted, TaskExecutor::kQueueCapacity - 1);
    release.set_value();
    wait_until([&] { return ran.load() == static_cast<int>(accepted); });
    EXPECT_EQ(ran.load(), static_cast<int>(accepted));
}

TEST(TaskExecutor, ShutdownDropsQueuedTasksAndReleasesTheHandleAfterTheThread) {
    auto handle = std::make_shared<int>(7);
    std::weak_ptr<int> watch = handle;
    std::atomic<int> ran{0};
    auto counted = std::make_shared<int>(0);
    {
        TaskExecutor executor(handle);
        // From here the weak pointer stays live only while the executor's side holds the handle.
        handle.reset();
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        std::atomic<bool> started{false};
        ASSERT_TRUE(executor.try_post([gate, &started] {
            started = true;
            gate.wait();
        }));
        wait_until([&] { return started.load(); });
        ASSERT_TRUE(executor.try_post([&ran, counted] { ran.fetch_add(1); }));
        EXPECT_EQ(counted.use_count(), 2);
        EXPECT_FALSE(watch.expired());
        // A second thread opens the gate because this one enters shutdown while the first task is
        // still blocked. Opening it beforehand could let the queued task run, and ran would not
        // stay 0.
        std::thread opener([&] {
            std::this_thread::sleep_for(5ms);
            release.set_value();
        });
        executor.shutdown();
        opener.join();
        EXPECT_FALSE(executor.try_post([] {}));
    }
    EXPECT_EQ(ran.load(), 0);           // queued behind the running task: destroyed, not run
    EXPECT_EQ(counted.use_count(), 1);  // its captures were released
    EXPECT_TRUE(watch.expired());
}

TEST(TaskExecutor, AThrowingTaskDoesNotStopTheQueue) {
    TaskExecutor executor;
    std::atomic<bool> second{false};
    // The thrown int is not a std::exception, so a handler for that type alone would miss it.
    ASSERT_TRUE(executor.try_post([] { throw 1; }));
    ASSERT_TRUE(executor.try_post([&] { second = true; }));
    wait_until([&] { return second.load(); });
    EXPECT_TRUE(second.load());
}

}  // namespace
}  // namespace kesmor::framework

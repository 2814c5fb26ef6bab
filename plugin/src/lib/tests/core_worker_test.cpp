// The second-channel worker and its one-job slot: the state machine on its own, a job taken
// while the audio thread is still busy, the floating-point control bits and the scheduling pair
// that travel with the jobs, parking and stopping, and the thread start.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "core_test_support.hpp"
#include "kesmor/core/channel_worker.hpp"
#include "kesmor/core/job_slot.hpp"

namespace kesmor::plugin {
namespace {

using testing::StartMode;
using testing::TestThreads;

// MXCSR bits (x86-64 architecture manual): status flags in bits 0..5, DAZ bit 6, the six
// exception masks in bits 7..12, rounding control in bits 13..14, FTZ bit 15.
constexpr std::uint32_t kDefaultMxcsr = 0x1f80;  // all exceptions masked, round to nearest
constexpr std::uint32_t kFlushToZero = 0x8000;
constexpr std::uint32_t kDenormalsAreZero = 0x0040;
constexpr std::uint32_t kRoundTowardZero = 0x6000;
constexpr std::uint32_t kDivideByZeroFlag = 0x0004;
constexpr std::uint32_t kInexactFlag = 0x0020;

struct CountingJob {
    std::atomic<int> runs{0};
    void run() noexcept { runs.fetch_add(1); }
};

// Restores the test thread's MXCSR at the end of a test.
struct MxcsrGuard {
    std::uint32_t saved = read_mxcsr();
    ~MxcsrGuard() { write_mxcsr(saved); }
};

// Waits (bounded) until the worker has taken the posted job, so that take_back has to wait.
void wait_until_taken(const ChannelWorker& worker) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (worker.slot().state() == JobSlot::kPosted && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    ASSERT_NE(worker.slot().state(), JobSlot::kPosted) << "the worker never took the job";
}

TEST(JobSlot, StateMachineOnOneThread) {
    JobSlot slot;
    CountingJob job;
    EXPECT_EQ(slot.state(), JobSlot::kIdle);
    EXPECT_FALSE(slot.holds_job());

    WorkerJob taken;
    std::uint32_t control_word = 0;
    EXPECT_FALSE(slot.try_take(taken, control_word)) << "nothing posted";

    // posted and taken back before any worker saw it: idle, no job, the caller runs it
    slot.post(WorkerJob::of(job));
    EXPECT_EQ(slot.state(), JobSlot::kPosted);
    EXPECT_TRUE(slot.holds_job());
    EXPECT_TRUE(slot.take_back());
    EXPECT_EQ(slot.state(), JobSlot::kIdle);
    EXPECT_FALSE(slot.holds_job());
    EXPECT_EQ(job.runs.load(), 0);

    // posted, taken by the worker side, done, acknowledged by take_back
    slot.post(WorkerJob::of(job));
    ASSERT_TRUE(slot.try_take(taken, control_word));
    EXPECT_EQ(slot.state(), JobSlot::kTaken);
    EXPECT_FALSE(slot.holds_job()) << "the worker takes the job out of the slot";
    EXPECT_FALSE(slot.try_take(taken, control_word)) << "taken once only";
    taken.run(taken.context);
    slot.finish();
    EXPECT_EQ(slot.state(), JobSlot::kDone);
    EXPECT_FALSE(slot.take_back());
    EXPECT_EQ(slot.state(), JobSlot::kIdle);
    EXPECT_EQ(job.runs.load(), 1);
}

TEST(JobSlot, ControlWordIsThePostersModesWithoutStatus) {
    MxcsrGuard guard;
    JobSlot slot;
    CountingJob job;
    const std::uint32_t poster = kDefaultMxcsr | kFlushToZero | kRoundTowardZero | kInexactFlag;
    write_mxcsr(poster);
    slot.post(WorkerJob::of(job));
    write_mxcsr(guard.saved);
    WorkerJob taken;
    std::uint32_t control_word = 0;
    ASSERT_TRUE(slot.try_take(taken, control_word));
    EXPECT_EQ(control_word, kDefaultMxcsr | kFlushToZero | kRoundTowardZero);
    slot.finish();
    slot.take_back();
}

// A job that the worker runs while the poster is still busy; it lingers so that a take back
// that did not wait would see no result.
struct SlowJob {
    std::atomic<bool> started{false};
    double result = 0.0;
    pthread_t ran_on{};
    void run() noexcept {
        started = true;
        ran_on = pthread_self();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        result = 42.0;
    }
};

TEST(ChannelWorker, TakeBackWaitsForAJobTheWorkerHasStarted) {
    auto worker = ChannelWorker::spawn("nellow-r");
    ASSERT_NE(worker, nullptr);
    SlowJob job;
    worker->post(WorkerJob::of(job));
    while (!job.started.load()) std::this_thread::yield();
    EXPECT_FALSE(worker->take_back()) << "the worker had the job";
    EXPECT_EQ(job.result, 42.0) << "take_back returned before the job was done";
    EXPECT_TRUE(pthread_equal(job.ran_on, worker->native_handle()));
    EXPECT_EQ(worker->slot().state(), JobSlot::kIdle);
    EXPECT_FALSE(worker->slot().holds_job());
}

// Records the worker's MXCSR while it runs a job; the first job of a run raises the worker's
// own divide-by-zero flag.
struct MxcsrJob {
    bool divide_by_zero = false;
    std::uint32_t seen = 0;
    void run() noexcept {
        if (divide_by_zero) {
            volatile double one = 1.0, zero = 0.0;
            volatile double infinite = one / zero;
            (void)infinite;
        }
        seen = read_mxcsr();
    }
};

TEST(ChannelWorker, TakesThePostersControlBitsAndKeepsItsOwnStatus) {
    MxcsrGuard guard;
    auto worker = ChannelWorker::spawn("nellow-r");
    ASSERT_NE(worker, nullptr);

    write_mxcsr(kDefaultMxcsr);
    MxcsrJob first;
    first.divide_by_zero = true;
    worker->post(WorkerJob::of(first));
    wait_until_taken(*worker);
    ASSERT_FALSE(worker->take_back());
    ASSERT_NE(first.seen & kDivideByZeroFlag, 0u) << "the worker's own flag is set";

    for (const std::uint32_t modes :
         {kDefaultMxcsr | kFlushToZero,  // flush-to-zero, round to nearest
          kDefaultMxcsr | kFlushToZero | kDenormalsAreZero | kRoundTowardZero, kDefaultMxcsr}) {
        write_mxcsr(modes);  // the poster's status flags are all clear
        MxcsrJob job;
        worker->post(WorkerJob::of(job));
        wait_until_taken(*worker);
        ASSERT_FALSE(worker->take_back());
        EXPECT_EQ(job.seen & kMxcsrControlMask, modes) << std::hex << modes;
        EXPECT_NE(job.seen & kDivideByZeroFlag, 0u) << "status flags stay the worker's own";
    }
}

// Reads the scheduling policy of the thread that runs it, from the kernel.
struct PolicyJob {
    int policy = -1;
    void run() noexcept { policy = sched_getscheduler(0); }
};

bool set_own_policy(int policy) {
    sched_param param{};
    return pthread_setschedparam(pthread_self(), policy, &param) == 0;
}

TEST(ChannelWorker, CopiesSchedulingOnThe1stAnd65thPost) {
    if (!set_own_policy(SCHED_BATCH)) GTEST_SKIP() << "this system refuses SCHED_BATCH";
    auto worker = ChannelWorker::spawn("nellow-r");
    ASSERT_NE(worker, nullptr);
    auto post_and_read = [&] {
        PolicyJob job;
        worker->post(WorkerJob::of(job));
        wait_until_taken(*worker);
        EXPECT_FALSE(worker->take_back());
        return job.policy;
    };

    EXPECT_EQ(post_and_read(), SCHED_BATCH) << "post 1 copies";
    ASSERT_TRUE(set_own_policy(SCHED_OTHER));
    for (std::uint32_t post = 2; post <= 64; ++post) ASSERT_EQ(post_and_read(), SCHED_BATCH) << "post " << post;
    EXPECT_EQ(post_and_read(), SCHED_OTHER) << "post 65 copies again";
    EXPECT_EQ(worker->post_count(), 65u);
}

TEST(ChannelWorker, ParkedWorkerWakesForAJobAndStopsPromptly) {
    auto worker = ChannelWorker::spawn("nellow-r");
    ASSERT_NE(worker, nullptr);
    auto wait_until_parked = [&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!worker->parked() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return worker->parked();
    };

    ASSERT_TRUE(wait_until_parked());
    CountingJob job;
    worker->post(WorkerJob::of(job));  // the wake reaches the parked worker
    wait_until_taken(*worker);
    EXPECT_FALSE(worker->take_back());
    EXPECT_EQ(job.runs.load(), 1);

    ASSERT_TRUE(wait_until_parked());
    worker.reset();  // stop, wake, join: a lost wake would hang here
}

TEST(ChannelWorker, ThreadIsNamedWithAFourMebibyteStack) {
    TestThreads::mode = StartMode::normal;
    TestThreads::stack_bytes = 0;
    auto worker = ChannelWorker::spawn("nellow-r", &TestThreads::create);
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(TestThreads::stack_bytes.load(), 4194304u);
    char name[16] = {};
    ASSERT_EQ(pthread_getname_np(worker->native_handle(), name, sizeof name), 0);
    EXPECT_STREQ(name, "nellow-r");
}

TEST(ChannelWorker, FailedThreadStartGivesNoWorker) {
    TestThreads::mode = StartMode::fail;
    EXPECT_EQ(ChannelWorker::spawn("nellow-r", &TestThreads::create), nullptr);
    TestThreads::mode = StartMode::normal;
}

}  // namespace
}  // namespace kesmor::plugin

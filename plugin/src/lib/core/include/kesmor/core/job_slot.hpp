#pragma once
// The one-job slot between the audio thread and the second-channel worker. The audio thread posts
// one job per block and later either takes it back (the worker never saw it) or waits until the
// worker has finished it; the worker takes posted jobs and marks them done. All hand-overs go
// through the atomic state byte: the job and the control word are written before the release
// store of "posted" and read after the worker's acquiring take.

#include <atomic>
#include <cstdint>

namespace kesmor::plugin {

// A posted job: what to run, and on what.
struct WorkerJob {
    void* context = nullptr;
    void (*run)(void* context) noexcept = nullptr;

    // A job that calls `job.run()`; `job` must outlive the hand-over.
    template <typename Job>
    static WorkerJob of(Job& job) noexcept {
        return {&job, [](void* context) noexcept { static_cast<Job*>(context)->run(); }};
    }

    explicit operator bool() const noexcept { return run != nullptr; }
};

// MXCSR bits the worker takes from the poster: denormals-are-zero, exception masks, rounding
// control, flush-to-zero. The low six bits are the exception status flags, which stay per thread.
inline constexpr std::uint32_t kMxcsrControlMask = 0xffc0;
inline constexpr std::uint32_t kMxcsrStatusMask = 0x003f;

std::uint32_t read_mxcsr() noexcept;
void write_mxcsr(std::uint32_t value) noexcept;

// A CPU hint for a spin-wait iteration.
void spin_pause() noexcept;

class JobSlot {
public:
    enum State : std::uint8_t { kIdle = 0, kPosted = 1, kTaken = 2, kDone = 3 };

    // No job, idle, not stopped; the control word is the creating thread's MXCSR control bits.
    JobSlot() noexcept;
    JobSlot(const JobSlot&) = delete;
    JobSlot& operator=(const JobSlot&) = delete;

    // [audio thread, slot idle] Stores the job and the calling thread's MXCSR control bits, then
    // publishes state 1.
    void post(WorkerJob job) noexcept;

    // [audio thread, after post] True when the worker had not taken the job: the slot is idle
    // again, holds no job, and the caller runs the job itself. Otherwise waits (spinning) until
    // the worker has finished it and acknowledges: false, slot idle.
    bool take_back() noexcept;

    // [worker] Takes a posted job (state 1 → 2) with the poster's control word; the slot then
    // holds no job. False when nothing was posted.
    bool try_take(WorkerJob& job, std::uint32_t& control_word) noexcept;
    // [worker, after try_take] The job has run (state 2 → 3).
    void finish() noexcept;

    // [destroying thread] Asks the worker to end; [worker] reads it between attempts.
    void request_stop() noexcept { stop_.store(1, std::memory_order_release); }
    bool stop_requested() const noexcept { return stop_.load(std::memory_order_acquire) != 0; }

    // Read-only views, for diagnostics and tests.
    std::uint8_t state() const noexcept { return state_.load(std::memory_order_acquire); }
    bool holds_job() const noexcept { return static_cast<bool>(job_); }

private:
    // written by the thread that owns the slot in its current state: the audio thread while idle
    // (post) or after a take back, the worker between its take and done
    WorkerJob job_;
    // written by the audio thread before publishing a job, read by the worker after taking it
    std::uint32_t control_word_;
    // 0 idle, 1 posted, 2 taken, 3 done: audio thread 0→1, 1→0, 3→0; worker 1→2, 2→3
    std::atomic<std::uint8_t> state_{kIdle};
    // written once by the thread destroying the worker, read by the worker
    std::atomic<std::uint8_t> stop_{0};
};

}  // namespace kesmor::plugin

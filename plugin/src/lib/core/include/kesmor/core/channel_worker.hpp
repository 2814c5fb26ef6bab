#pragma once
// The second-channel worker: one thread per plug-in instance ("nellow-r", 4 MiB stack) that runs
// channel 1 of every block while the audio thread runs channel 0. Between jobs it keeps trying to
// take the next one with a pause hint, and parks after 20000 failed attempts until it is woken.
// With every job it takes the poster's floating-point control bits; with the 1st, 65th, 129th …
// post the audio thread's scheduling policy and priority are copied to it.

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "kesmor/core/job_slot.hpp"

namespace kesmor::dsp {
class ChannelDsp;
struct BlockRamps;
}  // namespace kesmor::dsp

namespace kesmor::plugin {

// Channel 1's work for one block. Built on the audio thread's stack; valid until the job is taken
// back or done.
struct ChannelJob {
    double& result;                                          // receives channel 1's block result
    std::span<dsp::ChannelDsp> channels;                     // from channel 1 on; runs the first
    std::span<float> buffer;                                 // main channel 1, in place
    const std::optional<std::span<const float>>& sidechain;  // channel 1's sidechain, if any
    const dsp::BlockRamps& ramps;

    void run() noexcept;
};

class ChannelWorker {
public:
    static constexpr std::size_t kStackBytes = 4194304;     // 4 MiB
    static constexpr std::uint32_t kSpinAttempts = 20000;   // failed takes before parking
    static constexpr std::uint32_t kScheduleCopyMask = 63;  // copy on posts where count & 63 == 1

    // How the thread is started; pthread_create unless a test puts something else in its place.
    using ThreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static int native_thread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);

    // Starts the worker thread named `name`; none when the thread cannot be started (not
    // reported: the caller then processes both channels itself).
    static std::unique_ptr<ChannelWorker> spawn(const char* name, ThreadCreate create = &native_thread_create);

    // Stops, wakes and joins the thread.
    ~ChannelWorker();
    ChannelWorker(const ChannelWorker&) = delete;
    ChannelWorker& operator=(const ChannelWorker&) = delete;

    // [audio thread] Posts a job and wakes the worker.
    void post(WorkerJob job) noexcept;
    // [audio thread, after post] True when the worker had not started the job and the caller
    // must run it; otherwise returns once the worker has finished it. The slot is idle after.
    bool take_back() noexcept;

    // Read-only views, for diagnostics and tests.
    const JobSlot& slot() const noexcept;
    pthread_t native_handle() const noexcept { return thread_; }
    std::uint32_t post_count() const noexcept { return post_count_; }
    // Whether the worker is asleep in its park (a wake is needed to reach it).
    bool parked() const noexcept;

    struct Shared;  // the slot and the park token, shared by the handle and the thread

private:
    explicit ChannelWorker(std::shared_ptr<Shared> shared) noexcept;
    void copy_scheduling() noexcept;

    // the handle's reference to the slot and token; the worker thread holds its own
    std::shared_ptr<Shared> shared_;
    // the worker thread: woken through the park token in shared_, given scheduling changes,
    // joined at destruction; set once by spawn
    pthread_t thread_{};
    bool started_ = false;  // set once by spawn, read by the destructor
    // the audio thread's scheduling pair last copied to the worker; audio thread only
    int copied_policy_ = 0;
    int copied_priority_ = 0;
    std::uint32_t post_count_ = 0;  // audio thread only; wraps
};

}  // namespace kesmor::plugin

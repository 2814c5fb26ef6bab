#include "kesmor/core/channel_worker.hpp"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "kesmor/dsp/channel_dsp.hpp"

namespace kesmor::plugin {

void ChannelJob::run() noexcept { result = channels[0].process_block(buffer, sidechain, ramps); }

namespace {

// Park and wake with a token: a wake that arrives while the thread is not parked is kept, and
// the next park returns at once.
class ParkToken {
public:
    // [worker]
    void park() noexcept {
        if (state_.fetch_sub(1, std::memory_order_acquire) == kNotified) return;  // now empty
        for (;;) {
            futex(FUTEX_WAIT_PRIVATE, kParked);
            std::int32_t expected = kNotified;
            if (state_.compare_exchange_strong(expected, kEmpty, std::memory_order_acquire)) return;
        }
    }
    // [any thread] A system call only when the worker is parked.
    void unpark() noexcept {
        if (state_.exchange(kNotified, std::memory_order_release) == kParked) futex(FUTEX_WAKE_PRIVATE, 1);
    }
    bool parked() const noexcept { return state_.load(std::memory_order_relaxed) == kParked; }

private:
    static constexpr std::int32_t kEmpty = 0, kNotified = 1, kParked = -1;

    void futex(int op, std::int32_t value) noexcept {
        static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t));
        ::syscall(SYS_futex, reinterpret_cast<std::int32_t*>(&state_), op, value, nullptr, nullptr, 0);
    }

    // 0 empty, 1 a wake is pending, −1 the worker sleeps: worker and waking threads
    std::atomic<std::int32_t> state_{kEmpty};
};

}  // namespace

struct ChannelWorker::Shared {
    JobSlot slot;
    ParkToken token;
};

namespace {

void run_worker(ChannelWorker::Shared& shared) noexcept {
    JobSlot& slot = shared.slot;
    if (slot.stop_requested()) return;
    std::uint32_t idle = 0;
    for (;;) {
        WorkerJob job;
        std::uint32_t control_word = 0;
        if (slot.try_take(job, control_word)) {
            // take the poster's modes, keep this thread's own exception status
            const std::uint32_t current = read_mxcsr();
            if ((current & kMxcsrControlMask) != control_word) {
                write_mxcsr((current & kMxcsrStatusMask) | control_word);
            }
            job.run(job.context);
            slot.finish();
            idle = 0;
        } else {
            if (idle < ChannelWorker::kSpinAttempts) ++idle;
            if (idle < ChannelWorker::kSpinAttempts) {
                spin_pause();
            } else {
                shared.token.park();  // the count stays: only a taken job resets it
            }
        }
        if (slot.stop_requested()) return;
    }
}

void* worker_main(void* arg) {
    // the thread's own reference to the shared slot, released when the thread ends
    std::unique_ptr<std::shared_ptr<ChannelWorker::Shared>> shared(
        static_cast<std::shared_ptr<ChannelWorker::Shared>*>(arg));
    run_worker(**shared);
    return nullptr;
}

}  // namespace

int ChannelWorker::native_thread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                                        void* arg) {
    return ::pthread_create(thread, attr, start, arg);
}

ChannelWorker::ChannelWorker(std::shared_ptr<Shared> shared) noexcept : shared_(std::move(shared)) {}

std::unique_ptr<ChannelWorker> ChannelWorker::spawn(const char* name, ThreadCreate create) {
    std::unique_ptr<ChannelWorker> worker;
    std::shared_ptr<Shared>* thread_reference = nullptr;
    try {
        worker.reset(new ChannelWorker(std::make_shared<Shared>()));
        thread_reference = new std::shared_ptr<Shared>(worker->shared_);
    } catch (...) {
        return nullptr;
    }

    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) {
        delete thread_reference;
        return nullptr;
    }
    int rc = ::pthread_attr_setstacksize(&attr, kStackBytes);
    if (rc == 0) rc = create(&worker->thread_, &attr, &worker_main, thread_reference);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete thread_reference;  // the slot goes with the handle
        return nullptr;
    }
    worker->started_ = true;
    if (name != nullptr) ::pthread_setname_np(worker->thread_, name);  // a refused name is no failure
    return worker;
}

ChannelWorker::~ChannelWorker() {
    if (!started_) return;
    shared_->slot.request_stop();
    shared_->token.unpark();
    ::pthread_join(thread_, nullptr);
}

void ChannelWorker::copy_scheduling() noexcept {
    int policy = 0;
    sched_param param{};
    if (::pthread_getschedparam(::pthread_self(), &policy, &param) != 0) {
        policy = 0;
        param.sched_priority = 0;
    }
    if (policy == copied_policy_ && param.sched_priority == copied_priority_) return;
    ::pthread_setschedparam(thread_, policy, &param);  // a refusal is recorded as copied all the same
    copied_policy_ = policy;
    copied_priority_ = param.sched_priority;
}

void ChannelWorker::post(WorkerJob job) noexcept {
    ++post_count_;
    if ((post_count_ & kScheduleCopyMask) == 1) copy_scheduling();
    shared_->slot.post(job);
    shared_->token.unpark();
}

bool ChannelWorker::take_back() noexcept { return shared_->slot.take_back(); }

const JobSlot& ChannelWorker::slot() const noexcept { return shared_->slot; }

bool ChannelWorker::parked() const noexcept { return shared_->token.parked(); }

}  // namespace kesmor::plugin

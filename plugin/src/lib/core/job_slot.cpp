/*
 * Passes one job between two threads by compare-exchange on the state byte, so a posted job goes
 * to exactly one side: take_back moves 1 to 0, or try_take moves 1 to 2.
 */
#include "kesmor/core/job_slot.hpp"

#include <immintrin.h>

namespace kesmor::plugin {

std::uint32_t read_mxcsr() noexcept { return _mm_getcsr(); }

void write_mxcsr(std::uint32_t value) noexcept { _mm_setcsr(value); }

void spin_pause() noexcept { _mm_pause(); }

JobSlot::JobSlot() noexcept : control_word_(read_mxcsr() & kMxcsrControlMask) {}

void JobSlot::post(WorkerJob job) noexcept {
    job_ = job;
    control_word_ = read_mxcsr() & kMxcsrControlMask;
    state_.store(kPosted, std::memory_order_release);
}

bool JobSlot::take_back() noexcept {
    std::uint8_t expected = kPosted;
    if (state_.compare_exchange_strong(expected, kIdle, std::memory_order_acquire, std::memory_order_acquire)) {
        job_ = {};  // the worker never saw it
        return true;
    }
    while (state_.load(std::memory_order_acquire) != kDone) spin_pause();
    // A plain store is enough: try_take succeeds only from state 1, so the worker cannot change a
    // slot in state 3.
    state_.store(kIdle, std::memory_order_release);
    return false;
}

bool JobSlot::try_take(WorkerJob& job, std::uint32_t& control_word) noexcept {
    std::uint8_t expected = kPosted;
    if (!state_.compare_exchange_strong(expected, kTaken, std::memory_order_acquire, std::memory_order_relaxed)) {
        return false;
    }
    control_word = control_word_;
    job = job_;
    // Cleared before finish, while state 2 still keeps the poster out of job_.
    job_ = {};
    return true;
}

void JobSlot::finish() noexcept { state_.store(kDone, std::memory_order_release); }

}  // namespace kesmor::plugin

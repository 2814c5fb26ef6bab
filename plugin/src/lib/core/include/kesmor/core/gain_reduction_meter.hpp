#pragma once
// The gain reduction of the last processed block, in dB (0 or more), for the editor's readout.

#include <atomic>

namespace kesmor::plugin {

class GainReductionMeter {
public:
    // [audio thread] One whole 32-bit store.
    void store(float db) noexcept { db_.store(db, std::memory_order_relaxed); }
    // [any thread] Reads the previous or the new value, never a torn one.
    float load() const noexcept { return db_.load(std::memory_order_relaxed); }

private:
    // written by the audio thread (process), read by the editor thread without a lock
    std::atomic<float> db_{0.0f};
    static_assert(std::atomic<float>::is_always_lock_free);
};

// The meter value for the two channels' block results (smallest photocell resistance over its
// reference): 20 log10 of the smaller result, as a reduction, floored at 1e-6 (120 dB) and never
// negative. A NaN result is ignored in favour of the other; −0 comes out as +0.
float gain_reduction_db(double result0, double result1) noexcept;

}  // namespace kesmor::plugin

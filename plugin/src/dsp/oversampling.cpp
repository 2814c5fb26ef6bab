#include "kesmor/dsp/oversampling.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "kesmor/halfband/oversampler.hpp"

namespace kesmor::dsp {

namespace {
constexpr float kRateDelayPerHz = 1.0416667e-4f;  // 1/9600, samples per Hz of sample rate
constexpr float kMidClassHz = 66000.0f;
constexpr float kHighClassHz = 132000.0f;

std::uint64_t round_to_samples(float value) {
    const float r = std::round(value);  // halves away from zero
    return r > 0.0f ? static_cast<std::uint64_t>(r) : 0u;
}
}  // namespace

OversamplingChoice oversampling_from_param(int os) noexcept {
    if (os <= 0) return OversamplingChoice::off;
    if (os == 1) return OversamplingChoice::x2;
    return OversamplingChoice::x4;
}

RateClass rate_class(float fs) noexcept {
    // A NaN rate fails both comparisons and lands in the high class.
    if (fs < kMidClassHz) return RateClass::low;
    if (fs < kHighClassHz) return RateClass::mid;
    return RateClass::high;
}

std::array<std::uint8_t, 3> class_stage_indices(RateClass rc) noexcept {
    switch (rc) {
        // The choice raises the rate from the class's own starting stage: 2x gives 88.2 kHz from a
        // 44.1 kHz host, but stays at 96 kHz for a 96 kHz host.
        case RateClass::low: return {2, 3, 4};
        case RateClass::mid: return {1, 2, 3};
        case RateClass::high: break;
    }
    return {0, 1, 2};
}

std::uint8_t stage_index(RateClass rc, OversamplingChoice choice) noexcept {
    const auto indices = class_stage_indices(rc);
    const auto c = static_cast<std::uint8_t>(choice);
    // A choice byte beyond 2 counts as 4x.
    return indices[c < 3 ? c : 2];
}

float preamp_processing_rate(std::uint8_t index, float fs) noexcept {
    static constexpr double kFactor[5] = {0.25, 0.5, 1.0, 2.0, 4.0};
    // An index beyond 4 falls back to the base rate.
    return static_cast<float>(static_cast<double>(fs) * kFactor[index < 5 ? index : 2]);
}

std::uint64_t stage_latency(std::uint8_t index) noexcept {
    return index < halfband::kStageLatency.size() ? halfband::kStageLatency[index] : 0u;
}

std::uint64_t class_latency(float fs) noexcept {
    const auto indices = class_stage_indices(rate_class(fs));
    return halfband::Oversampler::max_latency(indices);
}

std::uint64_t rate_delay_samples(float fs) noexcept { return round_to_samples(fs * kRateDelayPerHz); }

std::uint64_t latency_samples(float fs) noexcept { return class_latency(fs) + rate_delay_samples(fs); }

std::uint64_t alignment_delay(float fs, std::uint8_t capsule_index) noexcept {
    // Every caller passes a capsule index of the settings, which the parameter mapping keeps in
    // range; another index is a programming error. Without assertions it is clamped to the last
    // capsule so that the table is never read out of bounds.
    assert(capsule_index < kCapsuleDelay48k.size());
    const float delay = kCapsuleDelay48k[std::min<std::size_t>(capsule_index, kCapsuleDelay48k.size() - 1)];
    const std::uint64_t rate_delay = rate_delay_samples(fs);
    const std::uint64_t capsule = round_to_samples((delay / 48000.0f) * fs);
    return capsule < rate_delay ? rate_delay - capsule : 0u;
}

}  // namespace kesmor::dsp

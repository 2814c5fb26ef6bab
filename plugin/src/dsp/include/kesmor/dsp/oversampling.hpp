#pragma once
// Oversampling choice, sample-rate class and the latency arithmetic of a channel.
// The preamp runs in one of five arrangements of the two half-band stages; the rate class
// alone fixes the reported latency, so switching the choice never changes it.

#include <array>
#include <cstdint>

#include "kesmor/preamp/capsule_voicing.hpp"

namespace kesmor::dsp {

// Stored as an unsigned byte: 0 = OFF, 1 = 2x, 2 = 4x.
enum class OversamplingChoice : std::uint8_t { off = 0, x2 = 1, x4 = 2 };

enum class RateClass : std::uint8_t { low, mid, high };

// The `os` parameter as the wanted choice: 0 or less is OFF, 1 is 2x, 2 or more is 4x.
OversamplingChoice oversampling_from_param(int os) noexcept;

// low below 66000 Hz, mid from 66000 Hz to below 132000 Hz, high from 132000 Hz (f32 comparisons).
RateClass rate_class(float fs) noexcept;

// Stage index 0..4: 0 quarter rate, 1 half rate, 2 base rate, 3 double rate, 4 quadruple rate.
std::uint8_t stage_index(RateClass rate_class, OversamplingChoice choice) noexcept;

// The three stage indices a rate class can use (OFF, 2x, 4x).
std::array<std::uint8_t, 3> class_stage_indices(RateClass rate_class) noexcept;

// Rate at which the preamp runs for a stage index: computed in f64 from the f32 host rate, narrowed.
float preamp_processing_rate(std::uint8_t stage_index, float fs) noexcept;

// Delay of an arrangement in host-rate samples.
std::uint64_t stage_latency(std::uint8_t stage_index) noexcept;

// The largest stage latency of the rate class: low 45, mid 79, high 181.
std::uint64_t class_latency(float fs) noexcept;

// fs × (1/9600) in f32, rounded to the nearest integer with halves away from zero; negative gives 0.
std::uint64_t rate_delay_samples(float fs) noexcept;

// L = class latency + round(fs / 9600): the plug-in's reported latency and the dry path's delay.
std::uint64_t latency_samples(float fs) noexcept;

// A = round(fs / 9600) − round(capsule delay / 48000 × fs): the wet path's alignment delay.
// The capsule index must be below preamp::kCapsuleCount (a debug build asserts it).
std::uint64_t alignment_delay(float fs, std::uint8_t capsule_index) noexcept;

// Capsule delays in samples at 48 kHz, by capsule index.
inline constexpr auto kCapsuleDelay48k = std::to_array<float>({5, 3, 0, 3, 4, 2, 2, 2, 2, 1});
static_assert(kCapsuleDelay48k.size() == preamp::kCapsuleCount, "one capsule delay per capsule");

}  // namespace kesmor::dsp

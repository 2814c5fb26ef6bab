#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kesmor::halfband {

// Two consecutive samples at the double rate, the earlier first.
struct SamplePair {
    float first = 0.0f;
    float second = 0.0f;
};

// Changes the sample rate by two in either direction with one linear-phase half-band FIR: the centre
// tap 0.5 and n odd-offset taps per side (the even offsets are zero). Interpolation and decimation keep
// separate histories, so one stage can interpolate on the way up and decimate on the way down.
//
// Every ring stores each sample twice (at p and p + ring size), so the last ring-size samples always
// lie contiguously from the position on and each call is one contiguous dot product.
class HalfBandStage {
public:
    static constexpr std::uint64_t kLongTaps = 20;  // taps per side of the long stage
    static constexpr std::uint64_t kShortTaps = 6;  // taps per side of the short stage
    static constexpr std::uint64_t kMaxTaps = kLongTaps;

    // The side taps h_1, h_3, ..., h_(2n-1) of a Kaiser-windowed half-band, scaled so that one side sums
    // to 0.25 (DC gain 1). Any n >= 1.
    static std::vector<double> design_taps(std::uint64_t n);

    // A stage with n taps per side (1..kMaxTaps), zeroed histories.
    explicit HalfBandStage(std::uint64_t n);

    // One input sample in, two output samples out. The pair stands for the input n samples back and half
    // a sample later.
    SamplePair interpolate(float x) noexcept;

    // Two consecutive input samples in (the earlier first), one output sample out. The output stands for
    // the `first` of n - 1 calls ago.
    float decimate(float first, float second) noexcept;

    // Zeroes all histories; the positions stay.
    void clear() noexcept;

    std::uint64_t taps_per_side() const noexcept { return n_; }
    float kernel(std::size_t j) const noexcept { return kernel_[j]; }

private:
    std::uint64_t n_;
    std::array<float, 2 * kMaxTaps> kernel_{};  // kernel[j] = 2 h_|2n-1-2j|, j < 2n
    std::array<float, 4 * kMaxTaps> interpolation_history_{};
    std::uint64_t interpolation_position_ = 0;              // 0 .. 2n-1
    std::array<float, 4 * kMaxTaps> decimation_history_{};  // second-of-pair inputs
    std::uint64_t decimation_position_ = 0;                 // 0 .. 2n-1
    std::array<float, 2 * kMaxTaps> centre_delay_{};        // first-of-pair inputs
    std::uint64_t centre_position_ = 0;                     // 0 .. n-1
    float centre_gain_ = 0.5f;
};

}  // namespace kesmor::halfband

/*
 * Builds a half-band FIR kernel once in the constructor and then runs it per sample in either
 * direction. Both directions write the new sample twice into a ring, advance the position, and
 * read a window that starts at the oldest sample. The kernel sums to 1, so each output phase of
 * interpolation has unit DC gain, while decimation halves the sum of its two branches.
 */
#include "kesmor/halfband/half_band_stage.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace kesmor::halfband {

namespace {

constexpr double kKaiserBeta = 10.06;
constexpr double kBesselTolerance = 1e-17;  // relative size of the last series term

// Modified Bessel function of order 0 by its power series.
double bessel_i0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1;; ++k) {
        const double q = x / (2.0 * k);
        term = term * (q * q);
        sum = sum + term;
        // Written as a negated comparison so that a NaN term also ends the loop. For x = 0 the
        // first term is 0 and the result is 1.
        if (!(term > kBesselTolerance * sum)) break;
    }
    return sum;
}

// The dot product of the 2n kernel values with 2n contiguous history values, in ascending order.
float dot(const float* kernel, const float* window, std::size_t count) noexcept {
    float acc = 0.0f;
    for (std::size_t j = 0; j < count; ++j) acc += kernel[j] * window[j];
    return acc;
}

}  // namespace

std::vector<double> HalfBandStage::design_taps(std::uint64_t n) {
    std::vector<double> taps(n);
    const double i0_beta = bessel_i0(kKaiserBeta);
    for (std::uint64_t j = 0; j < n; ++j) {
        const double m = static_cast<double>(2 * j + 1);
        const double r = m / static_cast<double>(2 * n);
        // The largest r is (2n-1)/(2n), below 1, so the square root stays real.
        const double window = bessel_i0(kKaiserBeta * std::sqrt(1.0 - r * r)) / i0_beta;
        taps[j] = std::sin(m * std::numbers::pi / 2.0) / (m * std::numbers::pi) * window;
    }
    double sum = 0.0;
    for (double t : taps) sum += t;
    const double scale = 0.25 / sum;
    for (double& t : taps) t *= scale;
    return taps;
}

// The clamp keeps the rings within their arrays when NDEBUG removes the assert.
HalfBandStage::HalfBandStage(std::uint64_t n) : n_(std::clamp<std::uint64_t>(n, 1, kMaxTaps)) {
    assert(n >= 1 && n <= kMaxTaps);
    const std::vector<double> taps = design_taps(n_);
    const std::int64_t width = static_cast<std::int64_t>(2 * n_);
    for (std::int64_t j = 0; j < width; ++j) {
        // For n = 2 the offsets run 3, 1, 1, 3 and pick taps 1, 0, 0, 1.
        const std::int64_t offset = std::abs(width - 1 - 2 * j);  // odd, 1 .. 2n-1
        kernel_[static_cast<std::size_t>(j)] =
            static_cast<float>(2.0 * taps[static_cast<std::size_t>((offset - 1) / 2)]);
    }
}

SamplePair HalfBandStage::interpolate(float x) noexcept {
    const std::uint64_t size = 2 * n_;
    std::uint64_t p = interpolation_position_;
    interpolation_history_[p] = x;
    interpolation_history_[p + size] = x;
    p = p + 1 == size ? 0 : p + 1;
    interpolation_position_ = p;

    const float* window = interpolation_history_.data() + p;  // oldest first
    // window[2n-1] is x itself, so window[n-1] is the input n samples back.
    return {window[n_ - 1], dot(kernel_.data(), window, size)};
}

float HalfBandStage::decimate(float first, float second) noexcept {
    const std::uint64_t size = 2 * n_;
    std::uint64_t q = decimation_position_;
    decimation_history_[q] = second;
    decimation_history_[q + size] = second;
    q = q + 1 == size ? 0 : q + 1;
    decimation_position_ = q;

    std::uint64_t c = centre_position_;
    centre_delay_[c] = first;
    centre_delay_[c + n_] = first;
    c = c + 1 == n_ ? 0 : c + 1;
    centre_position_ = c;

    // After the advance, c marks the oldest entry, written n-1 calls ago; with n = 1 that is the
    // current first.
    const float centre = centre_delay_[c];
    const float fir = dot(kernel_.data(), decimation_history_.data() + q, size);
    return centre_gain_ * (centre + fir);
}

// With all-zero rings any position is equivalent, so none needs resetting.
void HalfBandStage::clear() noexcept {
    interpolation_history_.fill(0.0f);
    decimation_history_.fill(0.0f);
    centre_delay_.fill(0.0f);
}

}  // namespace kesmor::halfband

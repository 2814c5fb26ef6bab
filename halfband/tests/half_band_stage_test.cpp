#include "kesmor/halfband/half_band_stage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kesmor/testing/alloc_counter.hpp"

namespace kesmor::halfband {
namespace {

class HalfBandSizes : public ::testing::TestWithParam<std::uint64_t> {};

INSTANTIATE_TEST_SUITE_P(LongAndShort, HalfBandSizes,
                         ::testing::Values(HalfBandStage::kLongTaps, HalfBandStage::kShortTaps),
                         [](const auto& info) { return info.param == HalfBandStage::kLongTaps ? "long" : "short"; });

// The taps against the same Kaiser design computed with the standard library's own Bessel function
// (an independent series): h_m = sin(m pi/2) / (m pi) * I0(beta sqrt(1 - (m/2n)^2)) / I0(beta),
// scaled so that one side sums to 1/4.
TEST_P(HalfBandSizes, TapsMatchKaiserDesignAndSumToAQuarter) {
    const std::uint64_t n = GetParam();
    const std::vector<double> taps = HalfBandStage::design_taps(n);
    ASSERT_EQ(taps.size(), n);

    const double beta = 10.06;
    std::vector<double> expected(n);
    double sum = 0.0;
    for (std::uint64_t j = 0; j < n; ++j) {
        const double m = 2.0 * j + 1.0;
        const double r = m / (2.0 * n);
        expected[j] = std::sin(m * std::numbers::pi / 2.0) / (m * std::numbers::pi) *
                      std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - r * r)) / std::cyl_bessel_i(0.0, beta);
        sum += expected[j];
    }
    double side = 0.0;
    for (std::uint64_t j = 0; j < n; ++j) {
        EXPECT_NEAR(taps[j], expected[j] * 0.25 / sum, 1e-14) << "tap " << j;
        side += taps[j];
    }
    EXPECT_NEAR(side, 0.25, 1e-15);
}

TEST_P(HalfBandSizes, KernelIsSymmetricAlternatesFromTheCentreAndSumsToOne) {
    const std::uint64_t n = GetParam();
    const HalfBandStage stage(n);
    const std::vector<double> taps = HalfBandStage::design_taps(n);
    double sum = 0.0;
    for (std::uint64_t j = 0; j < 2 * n; ++j) {
        EXPECT_EQ(stage.kernel(j), stage.kernel(2 * n - 1 - j)) << j;
        sum += stage.kernel(j);
    }
    // kernel[n - 1] and kernel[n] are the innermost tap doubled, the ends the outermost.
    EXPECT_EQ(stage.kernel(n), static_cast<float>(2.0 * taps[0]));
    EXPECT_EQ(stage.kernel(2 * n - 1), static_cast<float>(2.0 * taps[n - 1]));
    for (std::uint64_t i = 0; i < n; ++i) {
        const float tap = stage.kernel(n + i);  // i steps out from the centre
        if (i % 2 == 0) {
            EXPECT_GT(tap, 0.0f) << i;
        } else {
            EXPECT_LT(tap, 0.0f) << i;
        }
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST_P(HalfBandSizes, InterpolatedConstantSettlesWithExactCentreFromCallNPlusOne) {
    const std::uint64_t n = GetParam();
    HalfBandStage stage(n);
    for (std::uint64_t call = 0; call < 4 * n; ++call) {
        const SamplePair out = stage.interpolate(1.0f);
        if (call < n) {
            EXPECT_EQ(out.first, 0.0f) << call;
        } else {
            EXPECT_EQ(out.first, 1.0f) << call;  // the centre tap passes the input of n calls ago
        }
        if (call >= 2 * n - 1) {
            EXPECT_NEAR(out.second, 1.0f, 2e-6f) << call;
        }
    }
}

TEST_P(HalfBandSizes, DecimatedConstantSettlesWithinTwoNCalls) {
    const std::uint64_t n = GetParam();
    HalfBandStage stage(n);
    for (std::uint64_t call = 0; call < 4 * n; ++call) {
        const float out = stage.decimate(1.0f, 1.0f);
        if (call >= 2 * n - 1) {
            EXPECT_NEAR(out, 1.0f, 2e-6f) << call;
        }
    }
}

// An impulse comes out of the first output exactly n calls later and unscaled; the second outputs
// trace the kernel.
TEST_P(HalfBandSizes, InterpolatedImpulseIsDelayedByNCalls) {
    const std::uint64_t n = GetParam();
    HalfBandStage stage(n);
    for (std::uint64_t call = 0; call < 3 * n; ++call) {
        const SamplePair out = stage.interpolate(call == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(out.first, call == n ? 1.0f : 0.0f) << call;
        EXPECT_EQ(out.second, call < 2 * n ? stage.kernel(call) : 0.0f) << call;
    }
}

// The first of a pair reaches the output through the centre gain n - 1 calls later; the second
// through the kernel at half gain.
TEST_P(HalfBandSizes, DecimatedImpulsesFollowCentreAndKernel) {
    const std::uint64_t n = GetParam();
    HalfBandStage centre(n);
    HalfBandStage side(n);
    for (std::uint64_t call = 0; call < 3 * n; ++call) {
        const float impulse = call == 0 ? 1.0f : 0.0f;
        EXPECT_EQ(centre.decimate(impulse, 0.0f), call == n - 1 ? 0.5f : 0.0f) << call;
        EXPECT_EQ(side.decimate(0.0f, impulse), call < 2 * n ? 0.5f * side.kernel(call) : 0.0f) << call;
    }
}

// Up then down again gives the input back, 2n - 1 input samples late: n for the interpolation and
// n - 1 for the decimation. A tone well inside the pass band keeps its amplitude.
TEST_P(HalfBandSizes, RoundTripDelaysAPassBandToneByTwoNMinusOne) {
    const std::uint64_t n = GetParam();
    HalfBandStage stage(n);
    const double w = 2.0 * std::numbers::pi * 0.02;  // cycles per input sample
    const std::uint64_t delay = 2 * n - 1;
    double worst = 0.0;
    for (std::uint64_t i = 0; i < 400; ++i) {
        const SamplePair up = stage.interpolate(static_cast<float>(std::sin(w * static_cast<double>(i))));
        const float down = stage.decimate(up.first, up.second);
        if (i >= 4 * n) worst = std::max(worst, std::fabs(down - std::sin(w * static_cast<double>(i - delay))));
    }
    EXPECT_LT(worst, 1e-3);
}

// A tone above the new Nyquist frequency is removed by the decimation: the Kaiser window with beta
// 10.06 gives about 100 dB of stop band once past the transition band, which for the long stage ends
// near 0.3 of the high rate.
TEST(HalfBandStage, LongStageRejectsToneAboveHalfNyquist) {
    HalfBandStage stage(HalfBandStage::kLongTaps);
    const double w = 2.0 * std::numbers::pi * 0.4;  // cycles per high-rate sample
    double worst = 0.0;
    for (std::uint64_t i = 0; i < 400; ++i) {
        const float a = static_cast<float>(std::sin(w * static_cast<double>(2 * i)));
        const float b = static_cast<float>(std::sin(w * static_cast<double>(2 * i + 1)));
        const float out = stage.decimate(a, b);
        if (i >= 40) worst = std::max(worst, static_cast<double>(std::fabs(out)));
    }
    EXPECT_LT(worst, 1e-4);
}

TEST(HalfBandStage, ClearedStageRespondsLikeAFreshOne) {
    HalfBandStage used(HalfBandStage::kLongTaps);
    for (int i = 0; i < 57; ++i) {
        used.interpolate(static_cast<float>(i % 7) - 3.0f);
        used.decimate(0.25f * static_cast<float>(i % 5), -1.0f);
    }
    used.clear();
    HalfBandStage fresh(HalfBandStage::kLongTaps);
    for (int i = 0; i < 100; ++i) {
        const float x = std::sin(0.3f * static_cast<float>(i));
        const SamplePair a = used.interpolate(x);
        const SamplePair b = fresh.interpolate(x);
        // The positions stay where they were, so the ring is read in another place: same values, and the
        // same order of the sums, hence identical results.
        EXPECT_EQ(a.first, b.first) << i;
        EXPECT_EQ(a.second, b.second) << i;
        EXPECT_EQ(used.decimate(x, -x), fresh.decimate(x, -x)) << i;
    }
}

TEST(HalfBandStage, PerSampleCallsDoNotAllocate) {
    HalfBandStage stage(HalfBandStage::kLongTaps);
    float acc = 0.0f;
    testing::AllocationCounter counter;
    for (int i = 0; i < 1000; ++i) {
        const SamplePair p = stage.interpolate(static_cast<float>(i & 3));
        acc += stage.decimate(p.first, p.second);
    }
    stage.clear();
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(acc));
}

}  // namespace
}  // namespace kesmor::halfband

// The five arrangements with a linear stand-in for the preamp: an impulse comes out at the
// arrangement's stage latency (and at the class latency after the compensating delay); the
// half- and quarter-rate arrangements output 0 first after a clear.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kesmor/dsp/oversampling_arrangement.hpp"

namespace kesmor::dsp {
namespace {

std::size_t peak_index(const std::vector<float>& y) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < y.size(); ++i)
        if (std::fabs(y[i]) > std::fabs(y[best])) best = i;
    return best;
}

TEST(Arrangement, ImpulseComesOutAtTheStageLatency) {
    const auto identity = [](float s) { return s; };
    // quarter, half, base, double and quadruple rate, in host-rate samples
    constexpr std::uint64_t kLatency[5] = {181, 79, 0, 39, 45};
    for (std::uint8_t index = 0; index < 5; ++index) {
        const std::uint64_t m = 181;  // the longest class latency, so every D is positive or 0
        OversamplingArrangement arr(m, index);
        std::vector<float> stage_out(600), padded(600);
        for (std::size_t i = 0; i < stage_out.size(); ++i) {
            stage_out[i] = arr.process(i == 0 ? 1.0f : 0.0f, identity);
            padded[i] = arr.delay(stage_out[i]);
        }
        EXPECT_EQ(stage_latency(index), kLatency[index]) << "stage " << int(index);
        EXPECT_EQ(peak_index(stage_out), kLatency[index]) << "stage " << int(index);
        EXPECT_EQ(arr.delay_length(), m - kLatency[index]);
        EXPECT_EQ(peak_index(padded), m) << "stage " << int(index);
    }
}

TEST(Arrangement, DcPassesWithUnityGain) {
    const auto identity = [](float s) { return s; };
    for (std::uint8_t index = 0; index < 5; ++index) {
        OversamplingArrangement arr(45, index);
        float y = 0.0f;
        for (int i = 0; i < 800; ++i) y = arr.process(0.5f, identity);
        EXPECT_NEAR(y, 0.5f, 1e-4f) << "stage " << int(index);
    }
}

TEST(Arrangement, FirstOutputsAfterAClearAreZero) {
    // A stand-in that answers 1 whatever it gets shows which outputs depend on earlier work.
    const auto one = [](float) { return 1.0f; };
    struct Case {
        std::uint8_t index;
        int zero_outputs;
    };
    for (const Case c : {Case{1, 2}, Case{0, 4}}) {
        OversamplingArrangement arr(181, c.index);
        for (int i = 0; i < 50; ++i) arr.process(0.3f, one);
        arr.clear();
        for (int i = 0; i < c.zero_outputs; ++i) EXPECT_EQ(arr.process(0.3f, one), 0.0f) << int(c.index) << " " << i;
    }
    OversamplingArrangement base(45, 2);
    EXPECT_EQ(base.process(0.3f, one), 1.0f);
    EXPECT_EQ(base.delay_length(), 45u);
}

}  // namespace
}  // namespace kesmor::dsp

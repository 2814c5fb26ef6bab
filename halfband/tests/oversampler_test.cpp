#include "kesmor/halfband/oversampler.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kesmor::halfband {
namespace {

// Latencies in host samples from the stage delays: the long stage delays by n = 20 input samples on
// the way up and by 2n - 2 = 38 high-rate samples (19 host samples) on the way down; in the quadruple
// arrangement the short stage adds 6 + 5 samples at the double rate.
TEST(Oversampler, LatencyTableFollowsTheStageDelays) {
    EXPECT_EQ(kStageLatency[3], 20 + 19);              // double rate: long up, long down
    EXPECT_EQ(kStageLatency[2], 0);                    // base rate: no stage
    EXPECT_EQ(kStageLatency[4], 20 + 3 + 2.5 + 19.5);  // quadruple: short stage delays at twice the rate
}

TEST(Oversampler, MaxLatencyOfTheRateClasses) {
    struct Case {
        std::vector<std::uint8_t> indices;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {{2, 3, 4}, 45},   // low class
        {{1, 2, 3}, 79},   // mid class
        {{0, 1, 2}, 181},  // high class
        {{}, 0},          {{2}, 0}, {{3, 4, 3}, 45},
    };
    for (const Case& c : cases) EXPECT_EQ(Oversampler::max_latency(c.indices), c.expected);
}

}  // namespace
}  // namespace kesmor::halfband

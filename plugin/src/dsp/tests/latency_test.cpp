// Rate classes, stage indices and the latency arithmetic. Expected latencies are the class
// latency (45 / 79 / 181) plus fs/9600 rounded.

#include <gtest/gtest.h>

#include "kesmor/dsp/oversampling.hpp"

namespace kesmor::dsp {
namespace {

TEST(Latency, ReportedLatencyByRate) {
    struct Case {
        float fs;
        std::uint64_t latency;
    };
    const Case cases[] = {{44100.0f, 50},   {48000.0f, 50},     {88200.0f, 88},       {96000.0f, 89},
                          {192000.0f, 201}, {66000.0f, 79 + 7}, {132000.0f, 181 + 14}};
    for (const Case& c : cases) EXPECT_EQ(latency_samples(c.fs), c.latency) << c.fs;
    EXPECT_EQ(rate_delay_samples(-48000.0f), 0u);
}

TEST(Latency, RateClassBoundaries) {
    // Floats near 66000 are 1/128 apart, so this literal becomes 65999.9921875, the last value
    // below the boundary; the boundary itself belongs to the upper class.
    EXPECT_EQ(rate_class(65999.996f), RateClass::low);
    EXPECT_EQ(rate_class(66000.0f), RateClass::mid);
    EXPECT_EQ(rate_class(131999.99f), RateClass::mid);
    EXPECT_EQ(rate_class(132000.0f), RateClass::high);
    EXPECT_EQ(class_latency(44100.0f), 45u);
    EXPECT_EQ(class_latency(66000.0f), 79u);
    EXPECT_EQ(class_latency(132000.0f), 181u);
}

TEST(Latency, StageIndicesAndProcessingRates) {
    using C = OversamplingChoice;
    const std::uint8_t expected[3][3] = {{2, 3, 4}, {1, 2, 3}, {0, 1, 2}};
    const RateClass classes[3] = {RateClass::low, RateClass::mid, RateClass::high};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(stage_index(classes[r], static_cast<C>(c)), expected[r][c]);
    EXPECT_EQ(preamp_processing_rate(0, 192000.0f), 48000.0f);
    EXPECT_EQ(preamp_processing_rate(1, 96000.0f), 48000.0f);
    EXPECT_EQ(preamp_processing_rate(2, 44100.0f), 44100.0f);
    EXPECT_EQ(preamp_processing_rate(3, 44100.0f), 88200.0f);
    EXPECT_EQ(preamp_processing_rate(4, 48000.0f), 192000.0f);
    const std::uint64_t latency[5] = {181, 79, 0, 39, 45};
    for (std::uint8_t i = 0; i < 5; ++i) EXPECT_EQ(stage_latency(i), latency[i]);
    EXPECT_EQ(oversampling_from_param(-3), C::off);
    EXPECT_EQ(oversampling_from_param(1), C::x2);
    EXPECT_EQ(oversampling_from_param(7), C::x4);
}

// Capsule delay plus alignment delay is the same 5 samples for every capsule, which keeps the
// total latency independent of the capsule chosen.
TEST(Latency, AlignmentDelayAt48k) {
    // round(48000/9600) = 5 minus the capsule delay (5, 3, 0, 3, 4, 2, 2, 2, 2, 1 at 48 kHz).
    const std::uint64_t expected[10] = {0, 2, 5, 2, 1, 3, 3, 3, 3, 4};
    for (std::uint8_t caps = 0; caps < 10; ++caps) EXPECT_EQ(alignment_delay(48000.0f, caps), expected[caps]);
    // At 96 kHz: 10 minus twice the delay.
    EXPECT_EQ(alignment_delay(96000.0f, 0), 0u);
    EXPECT_EQ(alignment_delay(96000.0f, 9), 8u);
    // At 44.1 kHz: round(4.59375) = 5 minus round(delay × 0.91875): t1 5 − 5, no13c 5 − 4.
    EXPECT_EQ(alignment_delay(44100.0f, 0), 0u);
    EXPECT_EQ(alignment_delay(44100.0f, 4), 1u);
}

TEST(Latency, ACapsuleIndexPastTheTableIsAProgrammingError) {
    // A debug build stops on it; without assertions the index is clamped to the last capsule, so
    // the table is never read past its end and the capsule is not silently taken as t1.
    EXPECT_DEBUG_DEATH(EXPECT_EQ(alignment_delay(48000.0f, 10), alignment_delay(48000.0f, 9)), "capsule_index");
}

}  // namespace
}  // namespace kesmor::dsp

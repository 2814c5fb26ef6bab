// Output stage: soft clip, DC blocker, stereo link, alignment ring and the dry/wet and power
// ramps, on a channel output state set up by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kesmor/dsp/output_stage.hpp"

namespace kesmor::dsp {
namespace {

// A channel output for a block of n samples. With the DC coefficient R = 1 the blocker from a
// cleared state passes its input unchanged (d_i = d_(i−1) + y_i − y_(i−1) = y_i), which makes the
// other steps visible on their own.
ChannelOutput make_output(std::size_t n, float dc_coefficient = 1.0f, std::uint64_t a = 0) {
    ChannelOutput o;
    o.ensure_capacity(n);
    o.block_length = n;
    o.dc_coefficient = dc_coefficient;
    o.alignment_delay = a;
    return o;
}

BlockRamps steady(float mix, float power) {
    BlockRamps r;
    r.mix_from = r.mix_to = mix;
    r.power_from = r.power_to = power;
    return r;
}

TEST(OutputStage, SoftClip) {
    for (float x : {0.0f, 0.3f, -0.5f, 0.70794582f, -0.70794582f}) EXPECT_EQ(soft_clip(x), x);
    EXPECT_EQ(soft_clip(1e30f), 0.98855311f);
    EXPECT_EQ(soft_clip(-1e30f), -0.98855311f);
    const float d = 0.9f;  // T + K·tanh((d − T)/K)
    EXPECT_FLOAT_EQ(soft_clip(d), 0.70794582f + 0.28060728f * std::tanh((d - 0.70794582f) / 0.28060728f));
    float last = 0.0f;
    for (float x = 0.7f; x < 20.0f; x += 0.01f) {
        const float c = soft_clip(x);
        EXPECT_GE(c, last);
        EXPECT_LE(c, 0.98855311f);
        last = c;
    }
}

TEST(OutputStage, DcBlockerIsAnEightHertzHighPass) {
    // A constant 0.5 into a cleared blocker: d_k = 0.5 R^k, R = 1 − 2π·8/fs.
    const float fs = 48000.0f;
    const float r = 1.0f - 50.265484f / fs;
    const std::size_t n = 4800;
    ChannelOutput o = make_output(n, r);
    std::vector<float> buf(n, 0.5f);
    OutputStage::process_channel(o, buf, std::nullopt, steady(1.0f, 1.0f));
    EXPECT_EQ(buf[0], 0.5f);
    EXPECT_NEAR(buf[1], 0.5f * r, 1e-7f);
    EXPECT_NEAR(buf[n - 1], 0.5 * std::pow(static_cast<double>(r), n - 1), 1e-4);  // 0.1 s: ≈ 0.0033
}

TEST(OutputStage, PowerOffAndMixZeroGiveTheDry) {
    const std::size_t n = 64;
    for (const BlockRamps& ramps : {steady(0.785f, 0.0f), steady(0.0f, 1.0f)}) {
        ChannelOutput o = make_output(n);
        std::vector<float> buf(n);
        for (std::size_t i = 0; i < n; ++i) {
            buf[i] = 0.3f * std::sin(0.1f * i);
            o.dry[i] = 0.01f * i - 0.2f;
        }
        OutputStage::process_channel(o, buf, std::nullopt, ramps);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(buf[i], o.dry[i]);
    }
}

TEST(OutputStage, FullMixGivesTheWetDelayedByTheAlignment) {
    const std::size_t n = 40;
    const std::uint64_t a = 3;
    ChannelOutput o = make_output(n, 1.0f, a);
    std::vector<float> buf(n, 0.0f);
    buf[5] = 0.5f;
    OutputStage::process_channel(o, buf, std::nullopt, steady(1.0f, 1.0f));
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(buf[i], i == 5 + a ? 0.5f : 0.0f, 1e-7f) << i;
}

TEST(OutputStage, MixAndPowerRampLinearlyToTheirTargets) {
    const std::size_t n = 8;
    ChannelOutput o = make_output(n);
    std::vector<float> buf(n, 0.0f);
    buf.assign(n, 0.5f);
    for (std::size_t i = 0; i < n; ++i) o.dry[i] = -0.25f;
    BlockRamps r = steady(0.0f, 1.0f);
    r.mix_to = 1.0f;
    OutputStage::process_channel(o, buf, std::nullopt, r);
    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i + 1) / n;
        EXPECT_FLOAT_EQ(buf[i], t * (0.5f + 0.25f) - 0.25f) << i;
    }
    EXPECT_EQ(buf[n - 1], 0.5f);  // the target exactly at the last sample
}

TEST(OutputStage, StereoLinkFollowsTheStrongerReduction) {
    const std::size_t n = 6;
    ChannelOutput o = make_output(n);
    std::vector<float> buf(n, 0.0f);
    buf[0] = 0.4f;
    for (std::size_t i = 0; i < n; ++i) o.gain_ratio[i] = 0.8f;
    // A partner of 0.4 (stronger) scales by 0.5; a partner of 1 (weaker) leaves it; a partner
    // ratio of 0 is floored at 1e-6; the partner block is 4 samples long, so the last two are not linked.
    const std::vector<float> partner = {0.4f, 1.0f, 0.0f, 0.8f};
    OutputStage::process_channel(o, buf, std::span<const float>(partner), steady(1.0f, 1.0f));
    EXPECT_FLOAT_EQ(buf[0], 0.2f);
    ChannelOutput o2 = make_output(n);
    std::vector<float> constant(n, 0.4f);
    for (std::size_t i = 0; i < n; ++i) o2.gain_ratio[i] = 0.8f;
    OutputStage::process_channel(o2, constant, std::span<const float>(partner), steady(1.0f, 1.0f));
    EXPECT_FLOAT_EQ(constant[0], 0.2f);
    EXPECT_FLOAT_EQ(constant[1], 0.4f);
    EXPECT_NEAR(constant[2], 0.4f * 1e-6f / 0.8f, 6e-8f);  // f32 cancellation in the blocker
    EXPECT_FLOAT_EQ(constant[3], 0.4f);
    EXPECT_FLOAT_EQ(constant[4], 0.4f);
    EXPECT_FLOAT_EQ(constant[5], 0.4f);
}

TEST(OutputStage, NanRatiosAreFloored) {
    const std::size_t n = 2;
    ChannelOutput o = make_output(n);
    std::vector<float> buf = {0.3f, 0.3f};
    o.gain_ratio[0] = std::nanf("");
    o.gain_ratio[1] = 0.0f;
    const std::vector<float> partner = {std::nanf(""), 0.5f};
    OutputStage::process_channel(o, buf, std::span<const float>(partner), steady(1.0f, 1.0f));
    EXPECT_FLOAT_EQ(buf[0], 0.3f);  // both floored to 1e-6: quotient 1
    EXPECT_FLOAT_EQ(buf[1], 0.3f);  // own 1e-6 is the stronger one
}

}  // namespace
}  // namespace kesmor::dsp

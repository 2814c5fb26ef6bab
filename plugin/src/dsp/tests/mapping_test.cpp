// Parameter mapping: the laws and tables that turn parameter values into circuit values and
// block gains. Expected values are worked out by hand from the laws.

#include <gtest/gtest.h>

#include <cmath>

#include "kesmor/dsp/block_settings.hpp"

namespace kesmor::dsp {
namespace {

TEST(Mapping, PotAndRatioLaws) {
    struct Case {
        float gain, ratio, thr, time;
        double gain_ohms, ratio_ohms, ratio_law, threshold_gain, release_ohms;
    };
    // gain pot (81^p − 1)/80 × 1e6: p = 0 → 0, p = 0.5 → (9 − 1)/80 × 1e6 = 1e5, p = 1 → 1e6.
    // ratio law: 2 − r/6.5 up to 6.5, (10 − r)/3.5 above; 1 at 6.5 from both branches.
    // threshold gain 10^((thr − 5)·2.4/20); release 220000 × 100^(time/10).
    const Case cases[] = {
        {0.0f, 0.0f, 5.0f, 0.0f, 0.0, 0.0, 2.0, 1.0, 220000.0},
        {5.0f, 6.5f, 0.0f, 5.0f, 1e5, (std::pow(81.0, 0.65) - 1) / 80 * 5e6, 1.0, std::pow(10.0, -12.0 / 20.0), 2.2e6},
        {10.0f, 10.0f, 10.0f, 10.0f, 1e6, 5e6, 0.0, std::pow(10.0, 12.0 / 20.0), 22e6},
        {-3.0f, 13.0f, 5.0f, 12.0f, 0.0, 5e6, 0.0, 1.0, 22e6},  // clamped outside the ranges
        {2.0f, 3.25f, 5.0f, 3.0f, (std::pow(81.0, 0.2) - 1) / 80 * 1e6, (std::pow(81.0, 0.325) - 1) / 80 * 5e6, 1.5,
         1.0, 220000.0 * std::pow(100.0, 0.3)},
        {2.0f, 8.25f, 5.0f, 3.0f, (std::pow(81.0, 0.2) - 1) / 80 * 1e6, (std::pow(81.0, 0.825) - 1) / 80 * 5e6, 0.5,
         1.0, 220000.0 * std::pow(100.0, 0.3)},
    };
    for (const Case& c : cases) {
        ParameterValues v;
        v.gain = c.gain;
        v.ratio = c.ratio;
        v.thr = c.thr;
        v.time = c.time;
        const BlockSettings s = BlockSettings::from_values(v);
        SCOPED_TRACE(testing::Message() << "gain " << c.gain << " ratio " << c.ratio);
        EXPECT_NEAR(s.compressor.gain_pot_ohms, c.gain_ohms, 1e-6 * (1 + c.gain_ohms));
        EXPECT_NEAR(s.compressor.ratio_pot_ohms, c.ratio_ohms, 1e-6 * (1 + c.ratio_ohms));
        EXPECT_NEAR(s.compressor.ratio_law, c.ratio_law, 1e-12);
        EXPECT_NEAR(s.compressor.threshold_gain, c.threshold_gain, 1e-12);
        EXPECT_NEAR(s.compressor.release_ohms, c.release_ohms, 1e-6 * c.release_ohms);
        EXPECT_DOUBLE_EQ(s.compressor.threshold_position, c.thr / 10.0);
    }
    ParameterValues v;
    v.ratio = 6.5f;
    EXPECT_EQ(BlockSettings::from_values(v).compressor.ratio_law, 1.0);  // exactly, from the lower branch
    v.gain = 0.0f;
    EXPECT_EQ(BlockSettings::from_values(v).compressor.gain_pot_ohms, 0.0);
}

TEST(Mapping, FixedValuesIndicesAndPhotocellConstants) {
    ParameterValues v;
    v.opto = 3;  // nsl32sr3: drive 6546 / 307 / 446 ohms
    const BlockSettings s = BlockSettings::from_values(v);
    EXPECT_EQ(s.compressor.time_capacitor_index, 4u);
    EXPECT_EQ(s.compressor.fixed_resistor_ohms, 100000.0);
    EXPECT_EQ(s.compressor.fixed_capacitor_farads, 4.7e-7);
    EXPECT_EQ(s.preamp_level, 0.7f);
    EXPECT_EQ(s.compressor.opto_index, 3);
    EXPECT_EQ(s.compressor.drive_series_ohms, 6546.0);
    EXPECT_EQ(s.compressor.drive_led_ohms, 307.0);
    EXPECT_EQ(s.compressor.drive_shunt_ohms, 446.0);
    // Only opto was set above, so capsule 5 and supply 4 are the defaults of ParameterValues.
    EXPECT_EQ(s.capsule_index, 5);
    EXPECT_EQ(s.supply_index, 4);
    EXPECT_TRUE(s.feedback);
    EXPECT_TRUE(s.compressor.light_memory);

    // Indices outside the tables fall back to entry 0 and are not clamped to the nearest end:
    // capsule 10 gives 0, not 9. The drive constants follow the corrected photocell index, hence
    // entry 0's 6520 ohms.
    ParameterValues bad;
    bad.caps = 10;
    bad.feed = -1;
    bad.opto = 8;
    const BlockSettings z = BlockSettings::from_values(bad);
    EXPECT_EQ(z.capsule_index, 0);
    EXPECT_EQ(z.supply_index, 0);
    EXPECT_EQ(z.compressor.opto_index, 0);
    EXPECT_EQ(z.compressor.drive_series_ohms, 6520.0);  // vtl5c3
}

TEST(Mapping, OutputLevelColumns) {
    // v5 uses its own column, every other supply the v60 column.
    const float v5_db[10] = {7.9f, 10.3f, 14.6f, 1.9f, 5.2f, 12.0f, 13.4f, 4.5f, 14.3f, 25.9f};
    // The default capsule 5 with default supply 4 reads 0 dB here, an output level of exactly 1;
    // the same capsule with supply 0 reads 12 dB, about 3.98.
    const float v60_db[10] = {-3.8f, -2.3f, 2.2f, -9.8f, -6.8f, 0.0f, 1.7f, -8.0f, 1.6f, 7.6f};
    for (int caps = 0; caps < 10; ++caps) {
        for (int feed = 0; feed < 7; ++feed) {
            ParameterValues v;
            v.caps = caps;
            v.feed = feed;
            const float db = feed == 0 ? v5_db[caps] : v60_db[caps];
            // The comparison is exact, so the mapping has to do this power in f32 as well; a
            // result rounded from double could differ in the last bit.
            EXPECT_EQ(BlockSettings::from_values(v).output_level, std::pow(10.0f, db / 20.0f))
                << "caps " << caps << " feed " << feed;
        }
    }
}

TEST(Mapping, TrimCompensation) {
    // At 0 dB of trim no capsule gets any compensation, so a centred trim knob leaves the input
    // gain alone.
    for (std::uint8_t caps = 0; caps < 10; ++caps) EXPECT_EQ(trim_compensation_db(caps, 0.0f), 0.0f);
    // Table ends and points between them: t1 row 27.63, 24.2, ... −20.5, −19.62.
    EXPECT_FLOAT_EQ(trim_compensation_db(0, -18.0f), 27.63f);
    EXPECT_FLOAT_EQ(trim_compensation_db(0, 18.0f), -19.62f);
    // Table points lie 3 dB apart from -18, so the position is (x + 18)/3. Here it is 0.5, halfway
    // between the first two entries; 1.5 dB gives 6.5, halfway between 0 and -4.26; 16 dB gives
    // 11.33, a third of the way into the last interval.
    EXPECT_FLOAT_EQ(trim_compensation_db(0, -16.5f), 27.63f + 0.5f * (24.2f - 27.63f));
    EXPECT_FLOAT_EQ(trim_compensation_db(0, 1.5f), 0.5f * -4.26f);
    EXPECT_FLOAT_EQ(trim_compensation_db(9, 16.0f), -9.36f + (1.0f / 3.0f) * (-10.18f + 9.36f));
}

TEST(Mapping, DefaultTrimIsUnityAndGainsFollowTheirLaws) {
    ParameterValues v;  // trim 0.5, input 4 dB, micgain 15 dB, ref 16 dBu
    RampState state;
    state.prime(v);
    const BlockStep step = state.advance(v, 256, 48000.0f);
    const BlockRamps& r = step.ramps;
    // Trim 0.5 is the centre of the knob: (0.5 - 0.5) × 36 = 0 dB, a gain of exactly 1.
    EXPECT_EQ(r.trim_gain_from, 1.0f);
    EXPECT_EQ(r.trim_gain_to, 1.0f);
    EXPECT_EQ(r.input_gain_to, std::pow(10.0f, 0.05f * 4.0f));
    EXPECT_EQ(r.input_gain_from, r.input_gain_to);  // primed: no ramp in the first block
    EXPECT_EQ(r.mic_gain, std::pow(10.0f, 0.05f * 15.0f));
    // 0 dBu is 0.7746 V rms, so 16 dBu is 6.31 × 0.7746 = 4.89 V rms, and the factor √2 makes that
    // a peak of about 6.91 V.
    EXPECT_DOUBLE_EQ(r.input_scale, std::pow(10.0, 16.0 / 20.0) * 0.7746 * 1.4142135623730951);
    EXPECT_EQ(r.power_from, 1.0f);
    EXPECT_EQ(r.power_to, 1.0f);
    EXPECT_EQ(r.mix_from, 0.785f);
    EXPECT_EQ(step.channel_gains.sidechain_input_gain, std::pow(10.0f, 0.05f * 4.0f));
    EXPECT_EQ(step.channel_gains.clean_feed_gain_target, 1.0f * std::pow(10.0f, 0.05f * 4.0f));
    // The power law alone would give 1e-5 at -100 dB; from there down the gain is exactly 0, so
    // the bottom of the range is true silence.
    EXPECT_EQ(db_to_gain(-100.0f), 0.0f);
    EXPECT_EQ(db_to_gain(-120.0f), 0.0f);
}

TEST(Mapping, TrimCompensationReachesTheInputGain) {
    // trim 0.6 → x = 3.6 dB → pos = 7.2, t1: −4.26 + 0.2 × (−8.13 + 4.26).
    ParameterValues v;
    v.caps = 0;
    v.trim = 0.6f;
    // With the input knob at 0 dB, the compensation is all that is left in the input gain.
    v.input = 0.0f;
    RampState state;
    state.prime(v);
    const BlockRamps r = state.advance(v, 64, 48000.0f).ramps;
    const float x = (0.6f - 0.5f) * 36.0f;
    EXPECT_FLOAT_EQ(r.trim_gain_to, std::pow(10.0f, x / 20.0f));
    // Entry 7 is -4.26 and entry 8 is -8.13, so position 7.2 gives about -5.03 dB, an input gain
    // near 0.56 against the trim gain of about 1.51.
    const float comp = -4.26f + ((x + 18.0f) / 3.0f - 7.0f) * (-8.13f + 4.26f);
    EXPECT_FLOAT_EQ(r.input_gain_to, std::pow(10.0f, comp / 20.0f));
}

TEST(Mapping, TrimSlewAndPowerRamp) {
    ParameterValues v;
    v.trim = 0.0f;
    RampState state;
    state.prime(v);
    // A jump from 0 to 0.6 moves 4.0 per second: 0.15 s, fifteen blocks of 10 ms at 48 kHz.
    v.trim = 0.6f;
    // Each block moves the position by 4.0 × 480/48000 = 0.04, so fourteen blocks reach 0.56.
    for (int block = 0; block < 14; ++block) state.advance(v, 480, 48000.0f);
    EXPECT_NEAR(state.trim_position, 0.56f, 1e-6f);
    state.advance(v, 480, 48000.0f);
    EXPECT_NEAR(state.trim_position, 0.6f, 1e-6f);  // up to f32 rounding of the 0.04 steps
    // Fifteen f32 steps may stop a rounding error away from 0.6. One more block has less than a
    // full step to cover and lands on the target itself, which is why the next check can be exact.
    state.advance(v, 480, 48000.0f);
    EXPECT_EQ(state.trim_position, 0.6f);

    // Power off falls by at most max(n, 1)/(0.01 fs) per block: 240-sample blocks take two.
    v.power = false;
    BlockRamps r = state.advance(v, 240, 48000.0f).ramps;
    EXPECT_EQ(r.power_from, 1.0f);
    EXPECT_FLOAT_EQ(r.power_to, 0.5f);
    r = state.advance(v, 240, 48000.0f).ramps;
    // Each block starts where the last one ended, so the power gain has no jump at a block
    // boundary.
    EXPECT_FLOAT_EQ(r.power_from, 0.5f);
    EXPECT_FLOAT_EQ(r.power_to, 0.0f);
    r = state.advance(v, 0, 48000.0f).ramps;  // an empty block still counts as one sample
    EXPECT_EQ(r.power_to, 0.0f);
    v.power = true;
    // max(0, 1)/(0.01 × 48000) = 1/480: power rises at the same rate as it falls, and even an
    // empty block moves it.
    r = state.advance(v, 0, 48000.0f).ramps;
    EXPECT_FLOAT_EQ(r.power_to, 1.0f / 480.0f);
    // mix is not slewed: from is the last block's value.
    v.mix = 0.25f;
    r = state.advance(v, 32, 48000.0f).ramps;
    EXPECT_EQ(r.mix_from, 0.785f);
    EXPECT_EQ(r.mix_to, 0.25f);
    EXPECT_EQ(state.advance(v, 32, 48000.0f).ramps.mix_from, 0.25f);
}

TEST(Mapping, EqualityComparesEveryFieldByValue) {
    const BlockSettings a = BlockSettings::from_values(ParameterValues{});
    BlockSettings b = a;
    EXPECT_TRUE(BlockSettings::eq(a, b));
    // The output level lies outside the compressor part, so only the full comparison notices this
    // change.
    b.output_level = 2.0f;
    EXPECT_FALSE(BlockSettings::eq(a, b));
    EXPECT_TRUE(BlockSettings::compressor_eq(a, b));
    b = a;
    // NaN differs from itself, so settings holding one are not even equal to themselves; a
    // bytewise comparison would call them equal.
    b.compressor.release_ohms = std::nan("");
    EXPECT_FALSE(BlockSettings::eq(b, b));
    EXPECT_FALSE(BlockSettings::compressor_eq(b, b));
}

}  // namespace
}  // namespace kesmor::dsp

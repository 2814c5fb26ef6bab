#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kesmor/preamp/capsule_voicing.hpp"
#include "kesmor/preamp/preamp.hpp"
#include "kesmor/preamp/supply_feed.hpp"
#include "kesmor/testing/alloc_counter.hpp"

namespace kesmor::preamp {
namespace {

constexpr float kHostRate = 48000.0f;
constexpr float kPreampRate = 96000.0f;  // 2x at 48 kHz
constexpr std::uint8_t kPushPull = 2;    // n387

PreampConfig config_for(std::uint8_t capsule, std::uint8_t supply) {
    PreampConfig c;
    c.capsule_index = capsule;
    c.supply_index = supply;
    return c;
}

// A model as the channel and the rebuild task build it for 2x at 48 kHz.
Preamp make_preamp(const PreampConfig& config) {
    Preamp p(config, kHostRate);
    p.set_processing_rate(kPreampRate);
    return p;
}

float sine(std::size_t i, float amplitude = 0.5f) {
    return amplitude * std::sin(2.0f * std::numbers::pi_v<float> * 1000.0f * static_cast<float>(i) / kPreampRate);
}

TEST(Preamp, EveryCapsuleAndSupplyConfiguresAndGivesFiniteOutput) {
    for (std::uint8_t capsule = 0; capsule < kCapsuleCount; ++capsule) {
        for (std::uint8_t supply = 0; supply < kSupplyCount; ++supply) {
            Preamp p = make_preamp(config_for(capsule, supply));
            ASSERT_EQ(p.processing_rate(), kPreampRate);
            double energy = 0.0;
            for (std::size_t i = 0; i < 4800; ++i) {
                const float y = p.process_sample(sine(i));
                ASSERT_TRUE(std::isfinite(y)) << "capsule " << int(capsule) << " supply " << int(supply) << " at " << i;
                if (i >= 2400) energy += static_cast<double>(y) * y;
            }
            EXPECT_GT(energy, 0.0) << "capsule " << int(capsule) << " supply " << int(supply);
            EXPECT_EQ(p.stage().consecutive_failures(), 0u);
        }
    }
}

TEST(Preamp, SilenceRightAfterConfigureStartsAtZero) {
    for (std::uint8_t capsule = 0; capsule < kCapsuleCount; ++capsule) {
        Preamp p = make_preamp(config_for(capsule, 1));
        float largest = 0.0f;
        for (int i = 0; i < 64; ++i) largest = std::max(largest, std::fabs(p.process_sample(0.0f)));
        EXPECT_LT(largest, 1e-5f) << "capsule " << int(capsule);
    }
}

TEST(Preamp, BuildsAtFourTimesTheBaseRateAndScalesTheInputToPascal) {
    Preamp p(config_for(0, 1), kHostRate);
    EXPECT_EQ(p.processing_rate(), 4.0f * kHostRate);
    EXPECT_DOUBLE_EQ(p.stage().time_step(), 1.0 / 192000.0);
    // 104 dB SPL: 10 dB above 1 Pa.
    EXPECT_FLOAT_EQ(p.input_level_now(), 3.1622777f);
    PreampConfig quiet = config_for(0, 1);
    quiet.reference_sound_level = 94.0f;
    EXPECT_FLOAT_EQ(Preamp(quiet, kHostRate).input_level_now(), 1.0f);

    p.set_processing_rate(kPreampRate);
    EXPECT_EQ(p.processing_rate(), kPreampRate);
    EXPECT_DOUBLE_EQ(p.stage().time_step(), 1.0 / 96000.0);
}

TEST(Preamp, LevelChangeKeepsTheCircuitRunningAndMovesOverThirtyMilliseconds) {
    Preamp p = make_preamp(config_for(0, 1));
    for (std::size_t i = 0; i < 480; ++i) p.process_sample(sine(i));
    const TransistorStage::Solution before = p.stage().committed_solution();

    PreampConfig lower = p.config();
    lower.stage_level = 0.35;
    p.reconfigure(lower);
    EXPECT_EQ(p.stage().committed_solution(), before);  // not settled afresh
    EXPECT_EQ(p.stage_level_now(), 0.7);

    // Each sample moves the level by k_l = 1 - exp(-1 / (0.03 fs)) of the distance, so after
    // 0.03 fs = 2880 samples the distance left is 0.35 / e.
    for (std::size_t i = 0; i < 2880; ++i) p.process_sample(sine(i));
    EXPECT_NEAR(p.stage_level_now() - 0.35, 0.35 * std::exp(-1.0), 1e-6);
    EXPECT_EQ(p.stage().stage_level(), p.stage_level_now());
    // Within 1e-4 it snaps onto the target.
    for (std::size_t i = 0; i < 48000; ++i) p.process_sample(sine(i));
    EXPECT_EQ(p.stage_level_now(), 0.35);
}

// Reconfiguring for another capsule or supply redesigns the voicing, re-biases the chamber and
// settles the circuit: the model then runs exactly as one built afresh for the new configuration.
TEST(Preamp, CapsuleOrSupplyChangeConfiguresLikeAFreshModel) {
    const std::vector<std::pair<PreampConfig, PreampConfig>> changes = {
        {config_for(0, 1), config_for(3, 1)},
        {config_for(0, 1), config_for(kPushPull, 1)},
        {config_for(kPushPull, 4), config_for(7, 4)},
        {config_for(4, 0), config_for(4, 6)},
    };
    for (const auto& [from, to] : changes) {
        Preamp running = make_preamp(from);
        for (std::size_t i = 0; i < 960; ++i) running.process_sample(sine(i));
        running.reconfigure(to);
        EXPECT_EQ(running.voicing_capsule(), to.capsule_index);
        Preamp fresh = make_preamp(to);
        for (std::size_t i = 0; i < 960; ++i) {
            ASSERT_EQ(running.process_sample(sine(i)), fresh.process_sample(sine(i)))
                << int(from.capsule_index) << "/" << int(from.supply_index) << " -> " << int(to.capsule_index) << "/"
                << int(to.supply_index) << " at " << i;
        }
    }
}

TEST(Preamp, ReservedFlagsForceAFullConfigure) {
    for (const bool first : {true, false}) {
        Preamp p = make_preamp(config_for(0, 1));
        for (std::size_t i = 0; i < 480; ++i) p.process_sample(sine(i));
        const TransistorStage::Solution before = p.stage().committed_solution();
        PreampConfig c = p.config();
        (first ? c.first_reserved_flag : c.second_reserved_flag) = true;
        p.reconfigure(c);
        EXPECT_NE(p.stage().committed_solution(), before);  // settled afresh
        EXPECT_EQ(p.config(), c);
    }
}

TEST(Preamp, PushPullBridgeStartsWithoutItsOperatingPointOffset) {
    Preamp p = make_preamp(config_for(kPushPull, 1));
    ASSERT_TRUE(p.push_pull());
    EXPECT_FLOAT_EQ(p.chamber_2().nominal_resistance, p.chamber_1().nominal_resistance * 1.03f);
    EXPECT_GT(std::fabs(p.dc_voltage_1() - p.dc_voltage_2()), 0.01);  // there is an offset to remove
    // The stage was settled with 0 V from the bridge, and silence keeps the bridge at about 0 V.
    EXPECT_NEAR(p.stage().node_voltage(2), 0.0, 1e-9);
    double largest = 0.0;
    for (int i = 0; i < 960; ++i) {
        p.process_sample(0.0f);
        largest = std::max(largest, std::fabs(p.stage().node_voltage(2)));
    }
    EXPECT_LT(largest, 1e-5);
}

// A stage supply far beyond what the solver can reach in one step makes every step fail, down to
// the deepest halving; a level-only reconfigure installs it without settling.
TEST(Preamp, FailedStepsHoldTheCollectorAndTheSixteenthSettlesTheCircuit) {
    Preamp p = make_preamp(config_for(0, 1));
    float last = 0.0f;
    for (std::size_t i = 0; i < 240; ++i) last = p.process_sample(sine(i, 1.0f));
    ASSERT_NE(last, 0.0f);
    const TransistorStage::Solution held = p.stage().committed_solution();

    PreampConfig broken = p.config();
    broken.stage_supply_voltage = 1e6;
    p.reconfigure(broken);
    // The DC blocker sees the held collector voltage, so its output decays by its pole per sample.
    const float pole = 1.0f - 2.0f * std::numbers::pi_v<float> * 10.0f / kPreampRate;
    for (std::uint32_t k = 1; k <= 15; ++k) {
        const float y = p.process_sample(sine(240 + k, 1.0f));
        EXPECT_NEAR(y, last * pole, std::fabs(last) * 1e-5);
        last = y;
        EXPECT_EQ(p.stage().committed_solution(), held);
        EXPECT_EQ(p.stage().consecutive_failures(), k);
    }
    // The 16th failure settles the circuit afresh from zero for the present drive (which fails at
    // once here, so the circuit stays at rest) and restarts the count.
    p.process_sample(0.0f);
    EXPECT_EQ(p.stage().consecutive_failures(), 0u);
    EXPECT_EQ(p.stage().committed_solution(), TransistorStage::Solution{});

    // With the supply back the circuit steps again.
    p.reconfigure(config_for(0, 1));
    p.process_sample(0.0f);
    EXPECT_EQ(p.stage().consecutive_failures(), 0u);
    EXPECT_GT(p.stage().node_voltage(5), 0.0);
}

TEST(Preamp, PerSampleStepAllocatesNothing) {
    for (std::uint8_t capsule = 0; capsule < kCapsuleCount; ++capsule) {
        Preamp p = make_preamp(config_for(capsule, 1));
        PreampConfig moving = p.config();
        moving.stage_level = 0.5;
        p.reconfigure(moving);  // so that the smoothing runs too
        testing::AllocationCounter counter;
        float sum = 0.0f;
        for (std::size_t i = 0; i < 2000; ++i) sum += p.process_sample(sine(i, 2.0f));
        EXPECT_EQ(counter.count(), 0u) << "capsule " << int(capsule);
        EXPECT_TRUE(std::isfinite(sum));
    }
}

// The channel exchanges whole models under a try-lock: the exchange allocates nothing and each
// model runs on unchanged.
TEST(Preamp, ModelsSwapWholeWithoutAllocating) {
    Preamp a = make_preamp(config_for(0, 1));
    Preamp b = make_preamp(config_for(kPushPull, 4));
    Preamp reference_b = make_preamp(config_for(kPushPull, 4));
    {
        testing::AllocationCounter counter;
        std::swap(a, b);
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_EQ(a.config(), config_for(kPushPull, 4));
    for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(a.process_sample(sine(i)), reference_b.process_sample(sine(i)));
}

TEST(Preamp, NonFiniteInputKeepsTheOutputFinite) {
    for (const std::uint8_t capsule : {std::uint8_t{0}, kPushPull}) {
        Preamp p = make_preamp(config_for(capsule, 1));
        for (const float bad : {std::nanf(""), INFINITY, -INFINITY}) {
            EXPECT_TRUE(std::isfinite(p.process_sample(bad)));
            for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(p.process_sample(sine(i))));
        }
    }
}

}  // namespace
}  // namespace kesmor::preamp

// The opto compressor: slot writes of the settings, the photocell state around construction,
// record switches and light memory, the compressor's response to a tone burst, and the
// allocation-free per-sample path.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "compressor_test_support.hpp"
#include "kesmor/compressor/opto_compressor.hpp"
#include "kesmor/testing/alloc_counter.hpp"

namespace kesmor::compressor {
namespace {

using test::kInputScale;
using test::settings_for;

constexpr double kFs = 48000.0;

// One sample as the channel runs it without an external sidechain: audio path, feedback key,
// sidechain, photocell; returns the output in samples.
double run_sample(OptoCompressor& c, double sample) {
    const double v = sample * kInputScale;
    const double r = c.cell_ohms;
    c.audio.step(v);
    const auto d = [&c](double x) { return x / (x + c.record.series_ohms); };
    double key = c.key_gain * v;
    if (c.feedback && c.ratio_law != 0.0) {
        key = c.key_gain *
              (v * std::pow(std::min(1.0, d(r) / d(c.record.reference_ohms)), c.ratio_law));
    }
    c.sidechain.step(key);
    c.update_photocell(false);
    return c.audio.node_voltage(AudioPathCircuit::kOutputNode) / kInputScale * 0.5;
}

double tone(std::size_t i, double dbfs) {
    return std::pow(10.0, dbfs / 20.0) * std::sin(2.0 * std::numbers::pi * 1000.0 * i / kFs);
}

TEST(OptoCompressor, SettingsWriteTheSlotsWithTheirFloors) {
    OptoCompressor c(settings_for(), kFs);
    EXPECT_EQ(c.audio.resistor_slots[0], 220000.0);  // vtl5c3 series resistance
    EXPECT_EQ(c.sidechain.resistor_slots[1], 100000.0);
    EXPECT_EQ(c.sidechain.resistor_slots[2], 25000.0);
    EXPECT_EQ(c.sidechain.resistor_slots[3], 25000.0);
    EXPECT_EQ(c.sidechain.resistor_slots[4], 6520.0);
    EXPECT_EQ(c.sidechain.resistor_slots[5], 180.0);
    EXPECT_EQ(c.sidechain.resistor_slots[6], 531.0);
    EXPECT_EQ(c.sidechain.capacitor_slots[1], 4.7e-7);

    CompressorSettings s = settings_for();
    s.gain_pot_ohms = 0.0;
    s.ratio_pot_ohms = 0.5;
    s.release_ohms = 500.0;
    s.threshold_position = 0.0;
    c.apply_settings(s);
    EXPECT_EQ(c.audio.resistor_slots[2], 1.0);
    EXPECT_EQ(c.sidechain.resistor_slots[0], 1.0);
    EXPECT_EQ(c.sidechain.resistor_slots[7], 1000.0);
    EXPECT_EQ(c.sidechain.resistor_slots[2], 50000.0);
    EXPECT_EQ(c.sidechain.resistor_slots[3], 1.0);
    s.threshold_position = 1.0;
    c.apply_settings(s);
    EXPECT_EQ(c.sidechain.resistor_slots[2], 1.0);
    EXPECT_EQ(c.sidechain.resistor_slots[3], 50000.0);

    struct Case { std::uint64_t index; double farads; };
    for (const Case k : {Case{0, 2.2e-6}, Case{1, 2.2e-6}, Case{2, 1e-6},
                         Case{3, 4.7000000000000005e-07}, Case{4, 1.0000000000000001e-07},
                         Case{9, 1.0000000000000001e-07}}) {
        s.time_capacitor_index = k.index;
        c.apply_settings(s);
        EXPECT_EQ(c.sidechain.capacitor_slots[0], k.farads) << k.index;
    }
    s.threshold_gain = 2.5;
    s.ratio_law = 0.4;
    c.apply_settings(s);
    EXPECT_EQ(c.key_gain, 2.5);
    EXPECT_EQ(c.ratio_law, 0.4);
}

TEST(OptoCompressor, ConstructionSettlesThePhotocellAtItsLedCurrent) {
    OptoCompressor c(settings_for(), kFs);
    EXPECT_EQ(c.record, kPhotocellRecords[0]);
    EXPECT_DOUBLE_EQ(c.dt_ms, 1000.0 / 48000.0);
    EXPECT_FALSE(c.feedback);
    // light placed at the LED current of the DC point, memory at its equilibrium
    EXPECT_EQ(c.light_ma, c.led_current_ma);
    EXPECT_GT(c.led_current_ma, 0.3);  // idle LED current near the 0.56 mA of about 85 kΩ
    EXPECT_LT(c.led_current_ma, 1.0);
    EXPECT_EQ(c.memory, c.memory_ref);
    EXPECT_DOUBLE_EQ(c.memory, light_memory_equilibrium(c.led_current_ma));
    EXPECT_DOUBLE_EQ(c.cell_ohms, law_ohms(c.record, c.light_ma));  // memory term is 0
    EXPECT_EQ(c.audio.resistor_slots[1], c.cell_ohms);
    EXPECT_DOUBLE_EQ(c.led_current_ma,
                     led_current_ma(c.sidechain.node_voltage(SidechainCircuit::kLedAnodeNode)));
    // a reset lands on the same DC state
    const double cell = c.cell_ohms;
    for (int i = 0; i < 200; ++i) run_sample(c, tone(i, -6.0));
    EXPECT_TRUE(c.reset());
    EXPECT_NEAR(c.cell_ohms, cell, 1e-6 * cell);
    EXPECT_TRUE(c.audio.first_step());
}

TEST(OptoCompressor, PhotocellUpdateFollowsTheLightLaw) {
    OptoCompressor c(settings_for(), kFs);
    // falling light from 2 mA toward the idle LED current, fall time constant at 2 mA:
    // e^((0.14455 y - 1.03442) y + 2.23813) ms with y = ln 2
    c.light_ma = 2.0;
    c.memory = 0.2;
    const double memory_ref = c.memory_ref;
    c.update_photocell(false);
    const double i = c.led_current_ma;
    const double tau = 4.906565354930117;
    const double light = 2.0 + (1.0 - std::exp(-c.dt_ms / tau)) * (i - 2.0);
    EXPECT_NEAR(c.light_ma, light, 1e-12);
    const double memory = 0.2 + c.dt_ms * 0.001 * (0.8 * i / 7200.0 - 0.2 / 12600.0);
    EXPECT_NEAR(c.memory, memory, 1e-15);
    const LightMemoryTable& t = kLightMemoryTables[0];
    const double y = std::log(light);
    const double yc = std::clamp(y, t.y_min, t.y_max);
    const double ln_r = law_log_ohms(c.record, light) +
                        (memory - memory_ref) * ((t.c2 * yc + t.c1) * yc + t.c0);
    EXPECT_NEAR(c.cell_ohms, std::exp(ln_r), 1e-9 * c.cell_ohms);

    // light memory off: memory back at its reference at once, and it stays there
    CompressorSettings s = settings_for();
    s.light_memory = false;
    c.apply_settings(s);
    EXPECT_EQ(c.memory, memory_ref);
    c.light_ma = 2.0;
    c.update_photocell(false);
    EXPECT_EQ(c.memory, memory_ref);
    EXPECT_NEAR(c.cell_ohms, law_ohms(c.record, c.light_ma), 1e-9 * c.cell_ohms);
}

TEST(OptoCompressor, RecordSwitchCarriesTheResistanceOver) {
    OptoCompressor c(settings_for(), kFs);
    const double before = c.cell_ohms;
    // to nsl32sr3: the resistance scales with the series resistances, 2071 / 220000
    c.apply_settings(settings_for(5.0, 3));
    const PhotocellRecord& nsl = kPhotocellRecords[3];
    EXPECT_EQ(c.record, nsl);
    EXPECT_FALSE(c.memory_table.has_value());
    EXPECT_EQ(c.audio.resistor_slots[0], 2071.0);
    EXPECT_EQ(c.audio.resistor_slots[1], c.cell_ohms);
    EXPECT_EQ(c.sidechain.resistor_slots[4], nsl.drive_series_ohms);
    EXPECT_EQ(c.sidechain.resistor_slots[5], nsl.drive_led_ohms);
    EXPECT_NEAR(c.cell_ohms, before / 220000.0 * 2071.0, 1e-9 * c.cell_ohms);
    EXPECT_NEAR(law_ohms(nsl, c.light_ma), c.cell_ohms, 1e-9 * c.cell_ohms);
    // memory restarts at the equilibrium of the light that gives reference_ohms
    const double i_ref = law_light_for_ohms(nsl, nsl.reference_ohms);
    EXPECT_NEAR(law_ohms(nsl, i_ref), 800.0, 1e-6);
    EXPECT_EQ(c.memory, c.memory_ref);
    EXPECT_EQ(c.memory, light_memory_equilibrium(std::min(i_ref, 40.0)));

    // back to vtl5c2 (same series resistance as vtl5c3): it gets its own table
    c.apply_settings(settings_for(5.0, 2));
    EXPECT_EQ(c.record, kPhotocellRecords[2]);
    ASSERT_TRUE(c.memory_table.has_value());
    EXPECT_EQ(*c.memory_table, kLightMemoryTables[2]);
    EXPECT_EQ(c.audio.resistor_slots[0], 220000.0);

    // the same record again changes nothing
    const double light = c.light_ma;
    c.apply_settings(settings_for(5.0, 2));
    EXPECT_EQ(c.light_ma, light);
}

// Photocell resistance and output level of a tone burst: 1 kHz at -30 dBFS, then loud, then
// -30 dBFS again. Gain reduction appears within tens of milliseconds and goes away when the
// tone drops; the attack is faster than the release.
TEST(OptoCompressor, ToneBurstCompressesAndRecovers) {
    OptoCompressor c(settings_for(), kFs);
    c.feedback = true;  // the default feedback sidechain
    const double idle = c.cell_ohms;
    const std::size_t quiet = 9600, loud = 14400, after = 28800;  // 0.2 s, 0.3 s, 0.6 s

    double quiet_peak = 0.0;
    for (std::size_t i = 0; i < quiet; ++i) {
        const double y = run_sample(c, tone(i, -30.0));
        if (i >= quiet - 960) quiet_peak = std::max(quiet_peak, std::fabs(y));
    }
    EXPECT_NEAR(c.cell_ohms, idle, 0.01 * idle);  // a quiet tone leaves the cell at rest

    std::vector<double> cell(loud + after);
    double loud_peak = 0.0;
    for (std::size_t i = 0; i < loud + after; ++i) {
        const std::size_t n = quiet + i;
        const double y = run_sample(c, tone(n, i < loud ? -6.0 : -30.0));
        cell[i] = c.cell_ohms;
        if (i >= loud - 960 && i < loud) loud_peak = std::max(loud_peak, std::fabs(y));
    }
    const double squeezed = cell[loud - 1];
    EXPECT_LT(squeezed, 0.5 * idle);
    // 24 dB more input gives clearly less than 24 dB more output
    const double gain_change_db = 20.0 * std::log10(loud_peak / quiet_peak);
    EXPECT_LT(gain_change_db, 24.0 - 6.0);
    EXPECT_GT(gain_change_db, 0.0);

    // attack: samples until the cell falls below the geometric middle of idle and squeezed;
    // release: samples after the drop until it rises above it again
    const double middle = std::sqrt(idle * squeezed);
    const std::size_t attack = static_cast<std::size_t>(
        std::find_if(cell.begin(), cell.begin() + loud, [&](double r) { return r < middle; }) -
        cell.begin());
    const std::size_t release = static_cast<std::size_t>(
        std::find_if(cell.begin() + loud, cell.end(), [&](double r) { return r > middle; }) -
        (cell.begin() + loud));
    EXPECT_LT(attack, 2400u);  // within 50 ms
    EXPECT_LT(release, after);
    EXPECT_LT(attack, release);
    EXPECT_GT(cell.back(), 0.9 * idle);  // back up after 0.6 s of quiet
}

TEST(OptoCompressor, RaisingTheThresholdPositionCompressesMore) {
    // a higher threshold position raises the key gain and the tap: more light, less resistance
    double squeezed[2] = {0.0, 0.0};
    const double thr[2] = {5.0, 8.0};
    for (int k = 0; k < 2; ++k) {
        OptoCompressor c(settings_for(thr[k]), kFs);
        c.feedback = true;
        for (std::size_t i = 0; i < 9600; ++i) run_sample(c, tone(i, -6.0));
        squeezed[k] = c.cell_ohms;
    }
    EXPECT_LT(squeezed[1], 0.8 * squeezed[0]);
}

TEST(OptoCompressor, SamplesDoNotAllocate) {
    OptoCompressor c(settings_for(), kFs);
    c.feedback = true;
    testing::AllocationCounter counter;
    double sum = 0.0;
    for (std::size_t i = 0; i < 4800; ++i) sum += run_sample(c, tone(i, i < 2400 ? -6.0 : -30.0));
    c.audio.step(std::numeric_limits<double>::quiet_NaN());  // a failing step retries in place
    c.sidechain.step(1e6);
    c.update_photocell(false);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace kesmor::compressor

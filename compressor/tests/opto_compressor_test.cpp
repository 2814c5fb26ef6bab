// The opto compressor: slot writes of the settings, the photocell state around construction,
// the per-sample call (its key, its order, the photocell law it runs), record switches and
// light memory, the compressor's response to a tone burst, and the allocation-free per-sample
// path.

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

using Audio = AudioPathCircuit;
using Side = SidechainCircuit;

// One sample without an external sidechain, in and out in samples as the channel scales them.
double run_sample(OptoCompressor& c, double sample) {
    return c.process_sample(sample * kInputScale) / kInputScale * 0.5;
}

// Every observable value of the compressor's state, bit for bit.
void expect_same_state(const OptoCompressor& a, const OptoCompressor& b, std::size_t sample) {
    ASSERT_EQ(a.cell_ohms(), b.cell_ohms()) << sample;
    ASSERT_EQ(a.led_current_ma(), b.led_current_ma()) << sample;
    ASSERT_EQ(a.light_ma(), b.light_ma()) << sample;
    ASSERT_EQ(a.memory(), b.memory()) << sample;
    for (std::uint32_t n = 0; n < Audio::kNodeCount; ++n) {
        ASSERT_EQ(a.audio().node_voltage(n), b.audio().node_voltage(n)) << sample << " audio " << n;
    }
    for (std::uint32_t n = 0; n < Side::kNodeCount; ++n) {
        ASSERT_EQ(a.sidechain().node_voltage(n), b.sidechain().node_voltage(n)) << sample << " sidechain " << n;
    }
}

double tone(std::size_t i, double dbfs) {
    return std::pow(10.0, dbfs / 20.0) * std::sin(2.0 * std::numbers::pi * 1000.0 * i / kFs);
}

TEST(OptoCompressor, SettingsWriteTheSlotsWithTheirFloors) {
    OptoCompressor c(settings_for(), kFs);
    const auto& audio = c.audio().resistor_slots;
    const auto& side = c.sidechain().resistor_slots;
    EXPECT_EQ(audio[Audio::kSeriesSlot], 220000.0);  // vtl5c3 series resistance
    EXPECT_EQ(side[Side::kFixedResistorSlot], 100000.0);
    EXPECT_EQ(side[Side::kThresholdUpperSlot], 25000.0);
    EXPECT_EQ(side[Side::kThresholdLowerSlot], 25000.0);
    EXPECT_EQ(side[Side::kDriveSeriesSlot], 6520.0);
    EXPECT_EQ(side[Side::kDriveLedSlot], 180.0);
    EXPECT_EQ(side[Side::kDriveShuntSlot], 531.0);
    EXPECT_EQ(c.sidechain().capacitor_slots[Side::kFixedCapacitorSlot], 4.7e-7);

    CompressorSettings s = settings_for();
    s.gain_pot_ohms = 0.0;
    s.ratio_pot_ohms = 0.5;
    s.release_ohms = 500.0;
    s.threshold_position = 0.0;
    c.apply_settings(s);
    EXPECT_EQ(audio[Audio::kGainPotSlot], 1.0);
    EXPECT_EQ(side[Side::kRatioPotSlot], 1.0);
    EXPECT_EQ(side[Side::kReleaseSlot], 1000.0);
    EXPECT_EQ(side[Side::kThresholdUpperSlot], 50000.0);
    EXPECT_EQ(side[Side::kThresholdLowerSlot], 1.0);
    s.threshold_position = 1.0;
    c.apply_settings(s);
    EXPECT_EQ(side[Side::kThresholdUpperSlot], 1.0);
    EXPECT_EQ(side[Side::kThresholdLowerSlot], 50000.0);
    // the channel's smoothed gain pot has the same floor
    c.set_gain_pot_ohms(17602.8);
    EXPECT_EQ(audio[Audio::kGainPotSlot], 17602.8);
    c.set_gain_pot_ohms(0.0);
    EXPECT_EQ(audio[Audio::kGainPotSlot], 1.0);

    struct Case {
        std::uint64_t index;
        double farads;
    };
    for (const Case k : {Case{0, 2.2e-6}, Case{1, 2.2e-6}, Case{2, 1e-6}, Case{3, 4.7000000000000005e-07},
                         Case{4, 1.0000000000000001e-07}, Case{9, 1.0000000000000001e-07}}) {
        s.time_capacitor_index = k.index;
        c.apply_settings(s);
        EXPECT_EQ(c.sidechain().capacitor_slots[Side::kTimeCapacitorSlot], k.farads) << k.index;
    }
    s.threshold_gain = 2.5;
    s.ratio_law = 0.4;
    c.apply_settings(s);
    EXPECT_EQ(c.key_gain(), 2.5);
    EXPECT_EQ(c.ratio_law(), 0.4);
}

TEST(OptoCompressor, ConstructionSettlesThePhotocellAtItsLedCurrent) {
    OptoCompressor c(settings_for(), kFs);
    EXPECT_EQ(c.record(), kPhotocellRecords[0]);
    EXPECT_DOUBLE_EQ(c.dt_ms(), 1000.0 / 48000.0);
    EXPECT_FALSE(c.feedback());
    // light placed at the LED current of the DC point, memory at its equilibrium
    EXPECT_EQ(c.light_ma(), c.led_current_ma());
    EXPECT_GT(c.led_current_ma(), 0.3);  // idle LED current near the 0.56 mA of about 85 kΩ
    EXPECT_LT(c.led_current_ma(), 1.0);
    EXPECT_EQ(c.memory(), c.memory_ref());
    EXPECT_DOUBLE_EQ(c.memory(), light_memory_equilibrium(c.led_current_ma()));
    EXPECT_DOUBLE_EQ(c.cell_ohms(), law_ohms(c.record(), c.light_ma()));  // memory term is 0
    EXPECT_EQ(c.audio().resistor_slots[Audio::kCellSlot], c.cell_ohms());
    EXPECT_DOUBLE_EQ(c.led_current_ma(), led_current_ma(c.sidechain().node_voltage(Side::kLedAnodeNode)));
    // a reset lands on the same DC state
    const double cell = c.cell_ohms();
    for (int i = 0; i < 200; ++i) run_sample(c, tone(i, -6.0));
    EXPECT_TRUE(c.reset());
    EXPECT_NEAR(c.cell_ohms(), cell, 1e-6 * cell);
    EXPECT_TRUE(c.audio().first_step());
}

// Each sample's photocell update, from the state before it and the LED current the sidechain
// step gave: the light follows the current with the time constant of its old level (rising
// and falling), the memory charges, the law and the memory term give the resistance.
TEST(OptoCompressor, EachSampleUpdatesThePhotocellByItsLaws) {
    OptoCompressor c(settings_for(), kFs);
    const PhotocellRecord r = c.record();
    const LightMemoryTable& t = kLightMemoryTables[0];
    const double dt = c.dt_ms();
    std::size_t rising = 0;
    std::size_t falling = 0;
    for (const bool memory_on : {true, false}) {
        if (!memory_on) {
            // switched off after the first run charged it: back at its reference at once
            EXPECT_NE(c.memory(), c.memory_ref());
            c.apply_settings(settings_for(5.0, 0, false));
            EXPECT_EQ(c.memory(), c.memory_ref());
        }
        for (std::size_t i = 0; i < 4800; ++i) {
            const double light = c.light_ma();
            const double memory = c.memory();
            c.process_sample(tone(i, i < 2400 ? -6.0 : -40.0) * kInputScale);
            // the current of this sample's sidechain step, the resistance for the next sample
            const double current = c.led_current_ma();
            ASSERT_EQ(current, led_current_ma(c.sidechain().node_voltage(Side::kLedAnodeNode)));
            ASSERT_EQ(c.audio().resistor_slots[Audio::kCellSlot], c.cell_ohms());

            const bool up = current > light;
            (up ? rising : falling) += 1;
            const double y = std::log(up ? std::clamp(light, r.rise_light_min, r.rise_light_max)
                                         : std::clamp(light, r.fall_light_min, r.fall_light_max));
            const double tau = up ? std::exp((r.rise_tau_a * y + r.rise_tau_b) * y + r.rise_tau_c)
                                  : std::exp((r.fall_tau_a * y + r.fall_tau_b) * y + r.fall_tau_c);
            const double want_light = light + (1.0 - std::exp(-dt / tau)) * (current - light);
            ASSERT_NEAR(c.light_ma(), want_light, 1e-12 * want_light) << i;

            const double im = std::clamp(current, 0.0, 40.0);
            const double want_memory =
                memory_on ? memory + dt * 0.001 * ((1.0 - memory) * im / 7200.0 - memory / 12600.0) : c.memory_ref();
            ASSERT_NEAR(c.memory(), want_memory, 1e-15) << i;

            const double yl = std::log(std::clamp(want_light, r.law_light_min, r.law_light_max));
            const double yc = std::clamp(yl, t.y_min, t.y_max);
            const double memory_term =
                memory_on ? (want_memory - c.memory_ref()) * ((t.c2 * yc + t.c1) * yc + t.c0) : 0.0;
            const double ln_r = ((r.law_a * yl + r.law_b) * yl + r.law_c) * yl + r.law_d + memory_term;
            ASSERT_NEAR(c.cell_ohms(), std::exp(ln_r), 1e-9 * c.cell_ohms()) << i;
        }
    }
    // the loud part raised the light, the quiet part let it fall
    EXPECT_GT(rising, 1000u);
    EXPECT_GT(falling, 1000u);
}

// The key of one sample: an external key replaces the compressor's own; the feedback key is the
// input scaled by the gain ratio of the resistance before the sample's update, to the power of
// the ratio law; with a ratio law of 0 the feedback key is the input itself.
TEST(OptoCompressor, TheKeyComesFromTheExternalSidechainTheFeedbackOrTheInput) {
    const auto input = [](std::size_t i) { return tone(i, i < 3000 ? -6.0 : -30.0) * kInputScale; };

    // feedback against the same key handed in from outside: the same compressor, bit for bit
    OptoCompressor feedback(settings_for(6.0), kFs);
    OptoCompressor external(settings_for(6.0), kFs);
    feedback.set_feedback(true);
    ASSERT_EQ(feedback.ratio_law(), 1.0);
    bool compressed = false;
    for (std::size_t i = 0; i < 6000; ++i) {
        const double v = input(i);
        const double key = v * std::pow(feedback.gain_ratio(), feedback.ratio_law());
        compressed = compressed || feedback.gain_ratio() < 0.5;
        ASSERT_EQ(feedback.process_sample(v), external.process_sample(v, key)) << i;
        expect_same_state(feedback, external, i);
    }
    EXPECT_TRUE(compressed);

    // a ratio law of 0: the feedback flag makes no difference
    CompressorSettings flat = settings_for(6.0);
    flat.ratio_law = 0.0;
    OptoCompressor with(flat, kFs);
    OptoCompressor without(flat, kFs);
    with.set_feedback(true);
    for (std::size_t i = 0; i < 6000; ++i) {
        ASSERT_EQ(with.process_sample(input(i)), without.process_sample(input(i))) << i;
        expect_same_state(with, without, i);
    }

    // an external key of 0 V leaves the cell at rest however loud the input, and the input
    // reaches the output all the same
    OptoCompressor quiet_key(settings_for(), kFs);
    const double idle = quiet_key.cell_ohms();
    double peak = 0.0;
    for (std::size_t i = 0; i < 4800; ++i) {
        const double y = quiet_key.process_sample(tone(i, -6.0) * kInputScale, 0.0);
        peak = std::max(peak, std::fabs(y));
    }
    EXPECT_NEAR(quiet_key.cell_ohms(), idle, 1e-3 * idle);
    EXPECT_GT(peak, 0.1 * kInputScale);
}

// The gain ratio min(1, d(R) / d(R_ref)) with d(R) = R / (R + R_s), through a squeeze and its
// release, and 1 exactly once the resistance is at or above the reference (nsl32sr3 comes to
// rest just above its reference, vtl5c3 just below).
TEST(OptoCompressor, GainRatioIsTheCellsDividerAgainstTheReference) {
    for (const std::uint8_t opto : {0, 3}) {
        OptoCompressor c(settings_for(8.0, opto), kFs);
        const double rs = c.record().series_ohms;
        const double ref = c.record().reference_ohms;
        const auto d = [rs](double x) { return x / (x + rs); };
        bool at_one = false;
        bool below = false;
        for (std::size_t i = 0; i < 19200; ++i) {
            c.process_sample(tone(i, i < 4800 ? -6.0 : -60.0) * kInputScale);
            const double ratio = c.gain_ratio();
            ASSERT_EQ(ratio, std::min(1.0, d(c.cell_ohms()) / d(ref))) << i;
            ASSERT_LE(ratio, 1.0);
            if (c.cell_ohms() >= ref) {
                ASSERT_EQ(ratio, 1.0) << i;
                at_one = true;
            }
            below = below || ratio < 0.5;
        }
        EXPECT_TRUE(below) << int{opto};
        EXPECT_EQ(at_one, opto == 3) << int{opto};
    }
}

TEST(OptoCompressor, RecordSwitchCarriesTheResistanceOver) {
    OptoCompressor c(settings_for(), kFs);
    const double before = c.cell_ohms();
    // to nsl32sr3: the resistance scales with the series resistances, 2071 / 220000
    c.apply_settings(settings_for(5.0, 3));
    const PhotocellRecord& nsl = kPhotocellRecords[3];
    EXPECT_EQ(c.record(), nsl);
    EXPECT_FALSE(c.memory_table().has_value());
    EXPECT_EQ(c.audio().resistor_slots[Audio::kSeriesSlot], 2071.0);
    EXPECT_EQ(c.audio().resistor_slots[Audio::kCellSlot], c.cell_ohms());
    EXPECT_EQ(c.sidechain().resistor_slots[Side::kDriveSeriesSlot], nsl.drive_series_ohms);
    EXPECT_EQ(c.sidechain().resistor_slots[Side::kDriveLedSlot], nsl.drive_led_ohms);
    EXPECT_NEAR(c.cell_ohms(), before / 220000.0 * 2071.0, 1e-9 * c.cell_ohms());
    EXPECT_NEAR(law_ohms(nsl, c.light_ma()), c.cell_ohms(), 1e-9 * c.cell_ohms());
    // memory restarts at the equilibrium of the light that gives reference_ohms
    const double i_ref = law_light_for_ohms(nsl, nsl.reference_ohms);
    EXPECT_NEAR(law_ohms(nsl, i_ref), 800.0, 1e-6);
    EXPECT_EQ(c.memory(), c.memory_ref());
    EXPECT_EQ(c.memory(), light_memory_equilibrium(std::min(i_ref, 40.0)));

    // back to vtl5c2 (same series resistance as vtl5c3): it gets its own table
    c.apply_settings(settings_for(5.0, 2));
    EXPECT_EQ(c.record(), kPhotocellRecords[2]);
    ASSERT_TRUE(c.memory_table().has_value());
    EXPECT_EQ(*c.memory_table(), kLightMemoryTables[2]);
    EXPECT_EQ(c.audio().resistor_slots[Audio::kSeriesSlot], 220000.0);

    // the same record again changes nothing
    const double light = c.light_ma();
    c.apply_settings(settings_for(5.0, 2));
    EXPECT_EQ(c.light_ma(), light);
}

// Photocell resistance and output level of a tone burst: 1 kHz at -30 dBFS, then loud, then
// -30 dBFS again. Gain reduction appears within tens of milliseconds and goes away when the
// tone drops; the attack is faster than the release.
TEST(OptoCompressor, ToneBurstCompressesAndRecovers) {
    OptoCompressor c(settings_for(), kFs);
    c.set_feedback(true);  // the default feedback sidechain
    const double idle = c.cell_ohms();
    const std::size_t quiet = 9600, loud = 14400, after = 28800;  // 0.2 s, 0.3 s, 0.6 s

    double quiet_peak = 0.0;
    for (std::size_t i = 0; i < quiet; ++i) {
        const double y = run_sample(c, tone(i, -30.0));
        if (i >= quiet - 960) quiet_peak = std::max(quiet_peak, std::fabs(y));
    }
    EXPECT_NEAR(c.cell_ohms(), idle, 0.01 * idle);  // a quiet tone leaves the cell at rest

    std::vector<double> cell(loud + after);
    double loud_peak = 0.0;
    for (std::size_t i = 0; i < loud + after; ++i) {
        const std::size_t n = quiet + i;
        const double y = run_sample(c, tone(n, i < loud ? -6.0 : -30.0));
        cell[i] = c.cell_ohms();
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
        std::find_if(cell.begin(), cell.begin() + loud, [&](double r) { return r < middle; }) - cell.begin());
    const std::size_t release = static_cast<std::size_t>(
        std::find_if(cell.begin() + loud, cell.end(), [&](double r) { return r > middle; }) - (cell.begin() + loud));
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
        c.set_feedback(true);
        for (std::size_t i = 0; i < 9600; ++i) run_sample(c, tone(i, -6.0));
        squeezed[k] = c.cell_ohms();
    }
    EXPECT_LT(squeezed[1], 0.8 * squeezed[0]);
}

TEST(OptoCompressor, SamplesDoNotAllocate) {
    OptoCompressor c(settings_for(), kFs);
    c.set_feedback(true);
    testing::AllocationCounter counter;
    double sum = 0.0;
    for (std::size_t i = 0; i < 4800; ++i) sum += run_sample(c, tone(i, i < 2400 ? -6.0 : -30.0));
    // failing steps retry in place: a NaN input, a huge external key
    c.process_sample(std::numeric_limits<double>::quiet_NaN());
    c.process_sample(0.0, 1e6);
    for (std::size_t i = 0; i < 480; ++i) sum += c.process_sample(0.0, tone(i, -6.0) * kInputScale);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace kesmor::compressor

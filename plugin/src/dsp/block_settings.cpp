/*
 * Turns parameter values into the numbers the audio code runs on. BlockSettings::from_values
 * depends on the parameters alone and gives the circuit values and levels, which the comparison
 * functions then check for changes. RampState remembers where trim, gains, power and mix stood at
 * the end of the last block and hands out from and to values for the next. prime has to come
 * first, to set that state without a ramp; then advance is called once for each block, since every
 * call moves the state on.
 */
#include "kesmor/dsp/block_settings.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "kesmor/compressor/photocell.hpp"
#include "kesmor/dsp/pot_law.hpp"

namespace kesmor::dsp {

namespace {

// Output level by capsule (dB): {v5 column, v60 column (every other supply)}.
constexpr float kOutputLevelDb[][2] = {
    {7.9f, -3.8f}, {10.3f, -2.3f}, {14.6f, 2.2f}, {1.9f, -9.8f}, {5.2f, -6.8f},
    {12.0f, 0.0f}, {13.4f, 1.7f},  {4.5f, -8.0f}, {14.3f, 1.6f}, {25.9f, 7.6f},
};
// The row count comes from the initialiser, so a new capsule without a row stops the build here
// instead of reading past the table.
static_assert(std::size(kOutputLevelDb) == kCapsuleCount, "one output level row per capsule");

// Trim compensation (dB) by capsule at −18, −15, … 18 dB of trim.
constexpr float kTrimCompensationDb[][13] = {
    {27.63f, 24.2f, 19.48f, 14.49f, 9.26f, 4.23f, 0, -4.26f, -8.13f, -12.02f, -16.72f, -20.5f, -19.62f},
    {18.12f, 15.13f, 12.13f, 9.08f, 6.04f, 3.01f, 0, -2.88f, -5.59f, -8.17f, -10.57f, -12.76f, -14.54f},
    {17.96f, 14.96f, 11.97f, 8.97f, 5.98f, 2.99f, 0, -3.03f, -6.11f, -9.15f, -12.1f, -14.9f, -17.67f},
    {17.88f, 14.89f, 11.89f, 8.85f, 5.8f, 2.83f, 0, -2.83f, -5.73f, -8.79f, -12.04f, -13.81f, -10.24f},
    {23.73f, 20.75f, 17.3f, 13.11f, 8.64f, 4.06f, 0, -4.11f, -8.48f, -12.38f, -16.02f, -16.96f, -10.97f},
    {26.53f, 23.54f, 19.9f, 15.14f, 10.09f, 4.85f, 0, -4.25f, -8.4f, -12.29f, -16.05f, -20.37f, -23.72f},
    {25.05f, 22.06f, 19.07f, 15.16f, 10.35f, 5.28f, 0, -4.65f, -8.9f, -12.85f, -16.77f, -20.51f, -24.73f},
    {27.74f, 22.76f, 17.54f, 12.47f, 8.26f, 3.94f, 0, -3.84f, -8.43f, -13.3f, -12.17f, -14.34f, -16.76f},
    {26.67f, 23.69f, 19.85f, 15.05f, 9.98f, 4.71f, 0, -4.29f, -8.52f, -12.5f, -16.24f, -20.82f, -25.41f},
    {17.44f, 14.45f, 11.47f, 8.51f, 5.59f, 2.73f, 0, -2.54f, -4.79f, -6.68f, -8.2f, -9.36f, -10.18f},
};
// Only rows are counted. A row with fewer than 13 numbers would still compile, with zeros filled
// in at its end.
static_assert(std::size(kTrimCompensationDb) == kCapsuleCount, "one trim compensation row per capsule");

constexpr double kReleaseBaseOhms = 220000.0;
constexpr double kVoltsRmsAt0dBu = 0.7746;          // V rms
constexpr double kPeakPerRms = 1.4142135623730951;  // sine peak over rms
// The full travel from 0 to 1 takes a quarter of a second.
constexpr float kTrimSlewPerSecond = 4.0f;          // trim units per second
constexpr float kTrimRangeDb = 36.0f;
constexpr float kPowerRampSeconds = 0.01f;

// Negative values and values at or past count select entry 0, so the result can index a table of
// that size.
std::uint8_t index_or_zero(int value, std::size_t count) {
    return value >= 0 && static_cast<std::size_t>(value) < count ? static_cast<std::uint8_t>(value) : 0;
}

// The trim gain's dB value from the slewed position.
float trim_db(float position) { return (std::clamp(position, 0.0f, 1.0f) - 0.5f) * kTrimRangeDb; }

// Without the cut to zero that db_to_gain has: trim_db keeps x within ±18 dB, so the gain stays
// between about 0.126 and 7.94 and can be ramped by ratio.
float trim_gain_of(float x) { return std::pow(10.0f, x / 20.0f); }

// The table's values run against the trim: for capsule 0 at +18 dB the compensation is −19.62 dB,
// so an input of 0 dB gives a gain of about 0.104.
float compensated_input_gain(const ParameterValues& v, float x) {
    const float comp = trim_compensation_db(index_or_zero(v.caps, kCapsuleCount), x);
    return db_to_gain(v.input) * std::pow(10.0f, comp / 20.0f);
}

}  // namespace

// −100 dB and below is exact silence, not a tiny gain; −20 dB gives 0.1.
float db_to_gain(float db) noexcept {
    if (db <= -100.0f) return 0.0f;
    return std::pow(10.0f, 0.05f * db);
}

// Interpolates linearly between the 3 dB steps of the capsule's row. For capsule 0 at −16.5 dB,
// pos is 0.5 and the result lies halfway between 27.63 and 24.2, at 25.915.
float trim_compensation_db(std::uint8_t capsule_index, float x) noexcept {
    const float* row = kTrimCompensationDb[capsule_index < kCapsuleCount ? capsule_index : 0];
    float pos = (x + 18.0f) / 3.0f;
    if (!(pos >= 0.0f)) pos = 0.0f;  // also a NaN position
    if (pos > 12.0f) pos = 12.0f;
    // Stops at 11 so that row[k + 1] exists. At +18 dB pos is 12, k is 11 and the fraction of 1
    // gives the last entry.
    const int k = std::clamp(static_cast<int>(std::floor(pos)), 0, 11);
    return row[k] + (row[k + 1] - row[k]) * (pos - static_cast<float>(k));
}

float output_level_db(std::uint8_t capsule_index, std::uint8_t supply_index) noexcept {
    return kOutputLevelDb[capsule_index < kCapsuleCount ? capsule_index : 0][supply_index == 0 ? 0 : 1];
}

BlockSettings BlockSettings::from_values(const ParameterValues& v) {
    BlockSettings s;
    s.capsule_index = index_or_zero(v.caps, kCapsuleCount);
    s.supply_index = index_or_zero(v.feed, kSupplyCount);
    compressor::CompressorSettings& c = s.compressor;
    c.opto_index = index_or_zero(v.opto, kPhotocellCount);
    const compressor::PhotocellRecord& cell = compressor::photocell_record(c.opto_index);

    const double gain = v.gain, ratio = v.ratio, thr = v.thr, time = v.time;
    c.gain_pot_ohms = pot_ohms_for_knob(gain, kGainPotOhms);
    c.ratio_pot_ohms = pot_ohms_for_knob(ratio, kRatioPotOhms);
    c.threshold_position = thr / 10.0;
    // This value and the next two are the same for all parameters, so they don't make two results
    // differ.
    c.time_capacitor_index = 4;
    c.fixed_resistor_ohms = 100000.0;
    c.fixed_capacitor_farads = 4.7e-7;
    c.drive_series_ohms = cell.drive_series_ohms;
    c.drive_led_ohms = cell.drive_led_ohms;
    c.drive_shunt_ohms = cell.drive_shunt_ohms;
    // Exponential in the knob: 0 gives 220 kΩ, 5 gives 2.2 MΩ and 10 gives 22 MΩ.
    c.release_ohms = kReleaseBaseOhms * std::pow(100.0, std::clamp(time / 10.0, 0.0, 1.0));
    // 2.4 dB for each knob unit around the middle: 5 gives a gain of 1, 0 gives −12 dB and 10
    // gives +12 dB.
    c.threshold_gain = std::pow(10.0, ((thr - 5.0) * 2.4) / 20.0);
    // Two straight lines that meet at 6.5, where both give 1: the value falls from 2 at knob 0 to
    // 1 there, then to 0 at knob 10.
    c.ratio_law = std::clamp(ratio > 6.5 ? (10.0 - ratio) / 3.5 : 2.0 - ratio / 6.5, 0.0, 2.0);
    c.light_memory = v.lmem;
    s.preamp_level = 0.7f;
    s.output_level = std::pow(10.0f, output_level_db(s.capsule_index, s.supply_index) / 20.0f);
    s.feedback = v.fb;
    return s;
}

bool BlockSettings::compressor_eq(const BlockSettings& a, const BlockSettings& b) noexcept {
    return a.compressor == b.compressor;
}

// Exact comparison of floats is enough, since from_values computes the same numbers again from the
// same parameters. A new field must be added here, or a change to it goes unnoticed.
bool BlockSettings::eq(const BlockSettings& a, const BlockSettings& b) noexcept {
    return compressor_eq(a, b) && a.preamp_level == b.preamp_level && a.output_level == b.output_level &&
           a.capsule_index == b.capsule_index && a.supply_index == b.supply_index && a.feedback == b.feedback;
}

// Takes the values over without slewing, so an advance with the same parameters returns ramps
// whose two ends are equal.
void RampState::prime(const ParameterValues& v) noexcept {
    trim_position = v.trim;
    const float x = trim_db(trim_position);
    trim_gain = trim_gain_of(x);
    input_gain = compensated_input_gain(v, x);
    power = v.power ? 1.0f : 0.0f;
    mix = v.mix;
}

BlockStep RampState::advance(const ParameterValues& v, std::uint64_t n, float fs) noexcept {
    const float s = kTrimSlewPerSecond * static_cast<float>(n) / fs;
    // Moves by at most s and lands on the target once it is within reach. For 480 samples at 48
    // kHz, s is 0.04, which is 1.44 dB of trim.
    trim_position = trim_position + std::clamp(v.trim - trim_position, -s, s);
    const float x = trim_db(trim_position);
    const float trim_gain_to = trim_gain_of(x);

    // Without the trim compensation, for the sidechain and the clean feed, which don't pass
    // through the trim gain.
    const float input_gain_plain = db_to_gain(v.input);
    const float input_gain_to = compensated_input_gain(v, x);

    const float target = v.power ? 1.0f : 0.0f;
    // At 48 kHz the whole power ramp takes 480 samples, so a block of 48 moves it by 0.1. An empty
    // block counts as one sample.
    const float step = static_cast<float>(std::max<std::uint64_t>(n, 1)) / (kPowerRampSeconds * fs);
    const float power_to = power + std::clamp(target - power, -step, step);

    BlockStep out;
    BlockRamps& r = out.ramps;
    // Volts at the peak for a sample value of 1: with ref at 0 dBu, 0.7746 × 1.4142, about 1.095
    // V.
    r.input_scale = std::pow(10.0, static_cast<double>(v.ref) / 20.0) * kVoltsRmsAt0dBu * kPeakPerRms;
    r.input_gain_from = input_gain;
    r.input_gain_to = input_gain_to;
    r.mic_gain = db_to_gain(v.micgain);
    r.power_from = power;
    r.power_to = power_to;
    r.mix_from = mix;
    r.mix_to = v.mix;
    r.trim_gain_from = trim_gain;
    r.trim_gain_to = trim_gain_to;

    // Stored only after the from values above were read; each block then starts where this one
    // ends.
    input_gain = input_gain_to;
    power = power_to;
    mix = v.mix;
    trim_gain = trim_gain_to;

    out.channel_gains.sidechain_input_gain = input_gain_plain;
    // 15 dB below the microphone gain, so it becomes exact zero from a micgain of −85 dB down.
    out.channel_gains.clean_feed_gain_target = db_to_gain(v.micgain - 15.0f) * input_gain_plain;
    return out;
}

}  // namespace kesmor::dsp

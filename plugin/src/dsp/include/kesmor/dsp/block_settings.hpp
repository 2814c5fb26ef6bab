#pragma once
// Parameter mapping: once per block (and once at activation) the 18 parameter values become the
// circuit values the channels run with (`BlockSettings`) and the block's gains (`BlockRamps`).
// The DSP never reads a parameter while it processes samples.

#include <array>
#include <cstdint>

#include "kesmor/compressor/opto_compressor.hpp"
#include "kesmor/compressor/photocell.hpp"
#include "kesmor/preamp/capsule_voicing.hpp"
#include "kesmor/preamp/supply_feed.hpp"

namespace kesmor::dsp {

// The parameter values as stored (32-bit floats, enum indices, booleans), read once per block.
// Defaults are the parameter set's defaults.
struct ParameterValues {
    float input = 4.0f;     // dB
    int caps = 5;           // capsule option index (fe56001)
    int feed = 4;           // supply option index (v60)
    float trim = 0.5f;      // 0 .. 0.6
    float micgain = 15.0f;  // dB
    float thr = 5.0f;
    float ratio = 6.5f;
    float time = 3.0f;
    float gain = 2.0f;
    float mix = 0.785f;  // 0 .. 1
    int opto = 0;        // photocell option index (vtl5c3)
    float ref = 16.0f;   // dBu at 0 dBFS
    bool fb = true;
    bool ext = false;
    int os = 1;
    bool link = true;
    bool lmem = true;
    bool power = true;
};

struct BlockSettings {
    // The compressor part (gain pot through light memory), applied by the compressor as one unit
    // when any of it changes.
    compressor::CompressorSettings compressor;
    float preamp_level = 0.7f;
    float output_level = 1.0f;  // linear
    std::uint8_t capsule_index = 0;
    std::uint8_t supply_index = 0;
    bool feedback = false;

    static BlockSettings from_values(const ParameterValues& values);

    // Field by field, floats by value (a NaN field makes the records unequal).
    static bool eq(const BlockSettings& a, const BlockSettings& b) noexcept;
    // The same over the compressor part only (gain pot through light memory).
    static bool compressor_eq(const BlockSettings& a, const BlockSettings& b) noexcept;
};

// The block's gains; every "from" is the previous block's "to", so ramps inside a block start
// where the last one ended.
struct BlockRamps {
    double input_scale = 1.0;  // volts for a sample of 1.0
    float input_gain_from = 1.0f;
    float input_gain_to = 1.0f;
    float mic_gain = 1.0f;
    float power_from = 1.0f;
    float power_to = 1.0f;
    float mix_from = 0.785f;
    float mix_to = 0.785f;
    float trim_gain_from = 1.0f;
    float trim_gain_to = 1.0f;
};

// The two gains each channel takes before every block.
struct ChannelGains {
    float sidechain_input_gain = 1.0f;
    float clean_feed_gain_target = 1.0f;
};

struct BlockStep {
    BlockRamps ramps;
    ChannelGains channel_gains;
};

// What the plug-in keeps between blocks so that every block's ramps start from the last one.
struct RampState {
    float input_gain = 1.0f;
    float power = 1.0f;
    float mix = 0.785f;
    float trim_gain = 1.0f;
    float trim_position = 0.5f;  // the slewed copy of `trim`

    // At activation: the first block has no ramps.
    void prime(const ParameterValues& values) noexcept;
    // Once per block of n samples at the sample rate fs: slews the trim, builds the block's ramps
    // and gains and stores the new end values.
    BlockStep advance(const ParameterValues& values, std::uint64_t n, float fs) noexcept;
};

// 10^(0.05 v) in f32; 0 when v is −100 dB or below.
float db_to_gain(float db) noexcept;

// Trim compensation in dB for a capsule at x dB of trim (−18 .. 18), interpolated in its row.
float trim_compensation_db(std::uint8_t capsule_index, float x) noexcept;

// Output level in dB by capsule: v5 column for supply 0, the v60 column for every other supply.
float output_level_db(std::uint8_t capsule_index, std::uint8_t supply_index) noexcept;

// The counts of capsules, supplies and photocells are the preamp's and the compressor's; every
// table here is checked against them when it compiles.
using compressor::kPhotocellCount;
using preamp::kCapsuleCount;
using preamp::kSupplyCount;

}  // namespace kesmor::dsp

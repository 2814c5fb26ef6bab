// Bit-exactness guard of the opto compressor: a fixed long stimulus (several cells, threshold
// positions, sample rates, quiet and loud tone steps, a large kick that forces damped and
// split steps, light memory on and off, a reset, a record switch and a NaN input) runs
// through OptoCompressor, and a checksum of the bit patterns of every output, every node
// voltage of both circuits and the photocell state after each sample is compared against
// constants recorded from the engine. Any change of the arithmetic, however small, changes
// the checksum; a change of the work done (factorings, Newton calls and passes) shows in the
// counters.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "compressor_test_support.hpp"
#include "kesmor/compressor/opto_compressor.hpp"

namespace kesmor::compressor {
namespace {

using test::kInputScale;
using test::settings_for;

struct Checksum {
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a, 64 bits, over the f64 bit patterns
    void add(double v) {
        std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) {
            h ^= bits & 0xffu;
            h *= 0x100000001b3ull;
            bits >>= 8;
        }
    }
};


// One sample as the channel runs it, then every observable value into the checksum.
void run_sample(OptoCompressor& c, double sample, Checksum& sum) {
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
    sum.add(c.audio.node_voltage(AudioPathCircuit::kOutputNode) / kInputScale * 0.5);
    for (std::uint32_t n = 0; n < AudioPathCircuit::kNodeCount; ++n) sum.add(c.audio.node_voltage(n));
    for (std::uint32_t n = 0; n < SidechainCircuit::kNodeCount; ++n) {
        sum.add(c.sidechain.node_voltage(n));
    }
    sum.add(c.led_current_ma);
    sum.add(c.light_ma);
    sum.add(c.cell_ohms);
    sum.add(c.memory);
}

struct Case {
    double sample_rate;
    double thr;
    std::uint8_t opto;
    bool light_memory;
    bool feedback;
    std::uint8_t switch_to;  // record switch half way; the same index for none
};

struct Result {
    std::uint64_t checksum;
    std::uint64_t audio_factorings, audio_calls, audio_passes;
    std::uint64_t sidechain_factorings, sidechain_calls, sidechain_passes;
    bool operator==(const Result&) const = default;
};

Result run_case(const Case& k) {
    OptoCompressor c(settings_for(k.thr, k.opto, k.light_memory), k.sample_rate);
    c.feedback = k.feedback;
    Checksum sum;
    std::size_t n = 0;
    const auto tone = [&](double dbfs, double hz, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i, ++n) {
            const double t = static_cast<double>(n) / k.sample_rate;
            run_sample(c, std::pow(10.0, dbfs / 20.0) * std::sin(2.0 * std::numbers::pi * hz * t),
                       sum);
        }
    };
    tone(-30.0, 1000.0, 1500);  // quiet
    tone(-6.0, 1000.0, 2000);   // loud step
    // a large kick: a few samples far beyond full scale, then a decaying low thump
    for (double s : {40.0, -35.0, 25.0}) run_sample(c, s, sum);
    for (std::size_t i = 0; i < 600; ++i, ++n) {
        const double t = static_cast<double>(i) / k.sample_rate;
        run_sample(c, 8.0 * std::exp(-t / 0.02) * std::sin(2.0 * std::numbers::pi * 60.0 * t),
                   sum);
    }
    tone(-30.0, 440.0, 1000);  // quiet again: release
    // light memory toggled, record switched, settings changed mid-run
    c.apply_settings(settings_for(k.thr, k.switch_to, !k.light_memory));
    tone(-12.0, 3000.0, 800);
    c.apply_settings(settings_for(10.0 - k.thr, k.switch_to, k.light_memory));
    tone(0.0, 200.0, 800);
    c.audio.step(std::numeric_limits<double>::quiet_NaN());  // dropped
    sum.add(c.audio.node_voltage(AudioPathCircuit::kOutputNode));
    c.reset();
    tone(-20.0, 1000.0, 400);
    const auto& a = c.audio.counters();
    const auto& s = c.sidechain.counters();
    return {sum.h,        a.factorings, a.newton_calls, a.newton_passes,
            s.factorings, s.newton_calls, s.newton_passes};
}

TEST(CompressorBitExactness, LongStimulusMatchesTheRecordedChecksums) {
    const Case cases[] = {
        {48000.0, 5.0, 0, true, true, 0},   {48000.0, 8.0, 1, false, false, 1},
        {44100.0, 2.0, 2, true, true, 2},   {96000.0, 10.0, 3, false, true, 3},
        {48000.0, 0.0, 4, true, true, 5},   {48000.0, 6.0, 7, true, true, 0},
    };
    const Result expected[] = {
        {0x563a9d24d87986bfull, 138, 7270, 14641, 44, 7143, 18195},
        {0x4fe5464ef28a5735ull, 138, 7270, 14549, 50, 7149, 22512},
        {0xbaa2391800ad8b16ull, 138, 7270, 14771, 45, 7143, 17915},
        {0xf340ec370d9ccad4ull, 138, 7270, 14715, 45, 7143, 19847},
        {0x52e2be6c55197e0eull, 139, 7270, 15730, 45, 7143, 18060},
        {0x941adb93c0bf7116ull, 138, 7270, 14728, 46, 7143, 19640},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Result r = run_case(cases[i]);
        EXPECT_EQ(r, expected[i]) << "case " << i << ": {0x" << std::hex << r.checksum << std::dec
                                  << "ull, " << r.audio_factorings << ", " << r.audio_calls
                                  << ", " << r.audio_passes << ", " << r.sidechain_factorings
                                  << ", " << r.sidechain_calls << ", " << r.sidechain_passes
                                  << "},";
    }
}

}  // namespace
}  // namespace kesmor::compressor

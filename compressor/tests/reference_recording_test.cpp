// Accuracy guard of the opto compressor against recorded reference outputs: a fixed long
// stimulus (several cells, threshold positions, sample rates, quiet and loud tone steps, a
// large kick that forces damped and split steps, light memory on and off, a reset, a record
// switch and a NaN input) runs through OptoCompressor, and its outputs are compared with the
// recordings in reference/ made by an earlier build of the engine:
// - per stimulus and per recorded signal (the output, the photocell state, every node voltage
//   of both circuits), the difference's RMS at least 100 dB below the recording's RMS and its
//   peak at least 80 dB below the recording's peak;
// - the DC operating points (after construction and after the reset) node for node within
//   1e-9 relative;
// - the Newton passes per sample of each circuit equal on at least 99 % of the samples.
// So the arithmetic may change in its last bits, but not what the circuits compute.
//
// With KESMOR_RECORD_COMPRESSOR_REFERENCE set to a folder, the test writes new recordings
// there instead of comparing, and fails so that a recording run never passes as a check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "compressor_test_support.hpp"
#include "kesmor/compressor/opto_compressor.hpp"

#ifndef KESMOR_COMPRESSOR_REFERENCE_DIR
#error "KESMOR_COMPRESSOR_REFERENCE_DIR must name the folder of the recordings"
#endif

namespace kesmor::compressor {
namespace {

using test::kInputScale;
using test::settings_for;

constexpr std::uint32_t kNodes = AudioPathCircuit::kNodeCount + SidechainCircuit::kNodeCount;
// signals recorded at every sample: the output and the photocell state
constexpr std::size_t kSampleSignals = 5;
const char* const kSampleSignalNames[kSampleSignals] = {"output", "led_current_ma", "light_ma", "cell_ohms", "memory"};
// node voltages are recorded at every eighth sample, to keep the recordings small
constexpr std::size_t kNodeDecimation = 8;

// What one run of the stimulus produces. The recordings hold the transient signals as f32
// (their rounding is 2^-24 of the value, far below the tolerances) and the DC points as
// decimal text with 17 digits.
struct Trace {
    std::vector<double> samples;        // kSampleSignals per sample
    std::vector<std::uint16_t> passes;  // audio and sidechain Newton passes per sample
    std::vector<double> nodes;          // kNodes per recorded sample
    std::vector<double> dc_points;      // kNodes after construction, kNodes after the reset
};

void add_nodes(const OptoCompressor& c, std::vector<double>& out) {
    for (std::uint32_t n = 0; n < AudioPathCircuit::kNodeCount; ++n) out.push_back(c.audio().node_voltage(n));
    for (std::uint32_t n = 0; n < SidechainCircuit::kNodeCount; ++n) {
        out.push_back(c.sidechain().node_voltage(n));
    }
}

// One sample through the compressor's per-sample call, then the observable values into the trace.
void run_sample(OptoCompressor& c, double sample, Trace& trace) {
    const std::uint64_t audio_before = c.audio().counters().newton_passes;
    const std::uint64_t side_before = c.sidechain().counters().newton_passes;
    const double output = c.process_sample(sample * kInputScale);
    const std::size_t index = trace.passes.size() / 2;
    trace.samples.insert(trace.samples.end(), {output, c.led_current_ma(), c.light_ma(), c.cell_ohms(), c.memory()});
    trace.passes.push_back(static_cast<std::uint16_t>(c.audio().counters().newton_passes - audio_before));
    trace.passes.push_back(static_cast<std::uint16_t>(c.sidechain().counters().newton_passes - side_before));
    if (index % kNodeDecimation == 0) add_nodes(c, trace.nodes);
}

struct Case {
    double sample_rate;
    double thr;
    std::uint8_t opto;
    bool light_memory;
    bool feedback;
    std::uint8_t switch_to;  // record switch half way; the same index for none
};

const Case kCases[] = {
    {48000.0, 5.0, 0, true, true, 0},   {48000.0, 8.0, 1, false, false, 1}, {44100.0, 2.0, 2, true, true, 2},
    {96000.0, 10.0, 3, false, true, 3}, {48000.0, 0.0, 4, true, true, 5},   {48000.0, 6.0, 7, true, true, 0},
};

Trace run_case(const Case& k) {
    OptoCompressor c(settings_for(k.thr, k.opto, k.light_memory), k.sample_rate);
    c.set_feedback(k.feedback);
    Trace trace;
    add_nodes(c, trace.dc_points);
    std::size_t n = 0;
    const auto tone = [&](double dbfs, double hz, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i, ++n) {
            const double t = static_cast<double>(n) / k.sample_rate;
            run_sample(c, std::pow(10.0, dbfs / 20.0) * std::sin(2.0 * std::numbers::pi * hz * t), trace);
        }
    };
    tone(-30.0, 1000.0, 1500);  // quiet
    tone(-6.0, 1000.0, 2000);   // loud step
    // a large kick: a few samples far beyond full scale, then a decaying low thump
    for (double s : {40.0, -35.0, 25.0}) run_sample(c, s, trace);
    for (std::size_t i = 0; i < 600; ++i, ++n) {
        const double t = static_cast<double>(i) / k.sample_rate;
        run_sample(c, 8.0 * std::exp(-t / 0.02) * std::sin(2.0 * std::numbers::pi * 60.0 * t), trace);
    }
    tone(-30.0, 440.0, 1000);  // quiet again: release
    // light memory toggled, record switched, settings changed mid-run
    c.apply_settings(settings_for(k.thr, k.switch_to, !k.light_memory));
    tone(-12.0, 3000.0, 800);
    c.apply_settings(settings_for(10.0 - k.thr, k.switch_to, k.light_memory));
    tone(0.0, 200.0, 800);
    // a NaN input is dropped: the output stays where it was (on a copy, so that the recorded
    // run goes on as it was recorded)
    const double before_nan = c.audio().node_voltage(AudioPathCircuit::kOutputNode);
    OptoCompressor probe = c;
    EXPECT_EQ(probe.process_sample(std::numeric_limits<double>::quiet_NaN()), before_nan);
    EXPECT_TRUE(c.reset());
    add_nodes(c, trace.dc_points);
    tone(-20.0, 1000.0, 400);
    return trace;
}

std::string case_file(std::size_t index, const char* extension) {
    return std::string("case") + std::to_string(index) + extension;
}

// Binary recording of one case: u32 sample count, u32 node-row count, then the per-sample
// signals (f32), the passes (u16 pairs) and the node rows (f32), all little-endian.
void write_case(const std::string& folder, std::size_t index, const Trace& t) {
    std::ofstream bin(folder + "/" + case_file(index, ".bin"), std::ios::binary);
    const std::uint32_t samples = static_cast<std::uint32_t>(t.passes.size() / 2);
    const std::uint32_t rows = static_cast<std::uint32_t>(t.nodes.size() / kNodes);
    bin.write(reinterpret_cast<const char*>(&samples), sizeof samples);
    bin.write(reinterpret_cast<const char*>(&rows), sizeof rows);
    const auto write_f32 = [&bin](const std::vector<double>& values) {
        for (double v : values) {
            const float f = static_cast<float>(v);
            bin.write(reinterpret_cast<const char*>(&f), sizeof f);
        }
    };
    write_f32(t.samples);
    bin.write(reinterpret_cast<const char*>(t.passes.data()),
              static_cast<std::streamsize>(t.passes.size() * sizeof(std::uint16_t)));
    write_f32(t.nodes);
    std::ofstream txt(folder + "/" + case_file(index, "_dc.txt"));
    char line[64];
    for (double v : t.dc_points) {
        std::snprintf(line, sizeof line, "%.17g\n", v);
        txt << line;
    }
}

bool read_case(std::size_t index, Trace& t) {
    const std::string folder = KESMOR_COMPRESSOR_REFERENCE_DIR;
    std::ifstream bin(folder + "/" + case_file(index, ".bin"), std::ios::binary);
    std::uint32_t samples = 0;
    std::uint32_t rows = 0;
    if (!bin.read(reinterpret_cast<char*>(&samples), sizeof samples)) return false;
    if (!bin.read(reinterpret_cast<char*>(&rows), sizeof rows)) return false;
    const auto read_f32 = [&bin](std::size_t count, std::vector<double>& out) {
        out.resize(count);
        for (double& v : out) {
            float f = 0.0f;
            if (!bin.read(reinterpret_cast<char*>(&f), sizeof f)) return false;
            v = f;
        }
        return true;
    };
    if (!read_f32(std::size_t{samples} * kSampleSignals, t.samples)) return false;
    t.passes.resize(std::size_t{samples} * 2);
    if (!bin.read(reinterpret_cast<char*>(t.passes.data()),
                  static_cast<std::streamsize>(t.passes.size() * sizeof(std::uint16_t)))) {
        return false;
    }
    if (!read_f32(std::size_t{rows} * kNodes, t.nodes)) return false;
    if (bin.peek() != std::char_traits<char>::eof()) return false;
    std::ifstream txt(folder + "/" + case_file(index, "_dc.txt"));
    std::string line;
    while (std::getline(txt, line)) t.dc_points.push_back(std::strtod(line.c_str(), nullptr));
    return t.dc_points.size() == 2 * kNodes;
}

// Column `column` of a table of `width` columns.
std::vector<double> column_of(const std::vector<double>& table, std::size_t width, std::size_t column) {
    std::vector<double> out;
    for (std::size_t i = column; i < table.size(); i += width) out.push_back(table[i]);
    return out;
}

// The difference's RMS and peak against the recording's, as the failure message.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    double sum_ref = 0.0;
    double sum_diff = 0.0;
    double peak_ref = 0.0;
    double peak_diff = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const double d = got[i] - want[i];
        sum_ref += want[i] * want[i];
        sum_diff += d * d;
        peak_ref = std::max(peak_ref, std::fabs(want[i]));
        peak_diff = std::max(peak_diff, std::fabs(d));
    }
    const double rms_ref = std::sqrt(sum_ref / static_cast<double>(got.size()));
    const double rms_diff = std::sqrt(sum_diff / static_cast<double>(got.size()));
    // 100 dB and 80 dB; a recording that is all zeros (ground) must be matched exactly
    EXPECT_LE(rms_diff, 1e-5 * rms_ref) << what << ": RMS " << rms_diff << " against " << rms_ref;
    EXPECT_LE(peak_diff, 1e-4 * peak_ref) << what << ": peak " << peak_diff << " against " << peak_ref;
}

TEST(CompressorReference, LongStimulusMatchesTheRecordings) {
    const char* record_to = std::getenv("KESMOR_RECORD_COMPRESSOR_REFERENCE");
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const Trace got = run_case(kCases[i]);
        if (record_to != nullptr) {
            write_case(record_to, i, got);
            continue;
        }
        Trace want;
        ASSERT_TRUE(read_case(i, want)) << "recording of case " << i << " missing or damaged";
        const std::string name = "case " + std::to_string(i) + " ";
        ASSERT_EQ(got.passes.size(), want.passes.size()) << name;
        for (std::size_t s = 0; s < kSampleSignals; ++s) {
            expect_close(column_of(got.samples, kSampleSignals, s), column_of(want.samples, kSampleSignals, s),
                         name + kSampleSignalNames[s]);
        }
        for (std::uint32_t n = 0; n < kNodes; ++n) {
            expect_close(column_of(got.nodes, kNodes, n), column_of(want.nodes, kNodes, n),
                         name + "node " + std::to_string(n));
        }
        // DC node voltages within 1e-9 relative (a node at 0 V within 1e-9 V)
        for (std::size_t n = 0; n < got.dc_points.size(); ++n) {
            const double w = want.dc_points[n];
            EXPECT_NEAR(got.dc_points[n], w, 1e-9 * std::max(std::fabs(w), 1.0))
                << name << (n < kNodes ? "DC point " : "DC point after reset ") << n % kNodes;
        }
        for (std::size_t circuit = 0; circuit < 2; ++circuit) {
            std::size_t equal = 0;
            for (std::size_t s = circuit; s < got.passes.size(); s += 2) {
                equal += got.passes[s] == want.passes[s] ? 1 : 0;
            }
            const std::size_t samples = got.passes.size() / 2;
            EXPECT_GE(equal * 100, samples * 99) << name << (circuit == 0 ? "audio" : "sidechain")
                                                 << " passes equal on " << equal << " of " << samples << " samples";
        }
    }
    if (record_to != nullptr) FAIL() << "recordings written to " << record_to << ", nothing compared";
}

}  // namespace
}  // namespace kesmor::compressor

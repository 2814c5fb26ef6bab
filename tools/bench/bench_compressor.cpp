// bench-lib: kesmor_compressor
// One opto compressor sample at 48 kHz: audio-path step, sidechain step with the feedback key,
// photocell update. Reported per sample, for a quiet tone (no gain reduction) and a loud one.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "kesmor/compressor/device_laws.hpp"
#include "kesmor/compressor/opto_compressor.hpp"

namespace {

using kesmor::compressor::AudioPathCircuit;
using kesmor::compressor::CompiledCircuit;
using kesmor::compressor::CompressorSettings;
using kesmor::compressor::kPhotocellRecords;
using kesmor::compressor::OptoCompressor;
using kesmor::compressor::SidechainCircuit;

constexpr double kFs = 48000.0;

// the default parameters' settings
CompressorSettings default_settings() {
    // Photocell record 0 supplies the drive resistors, and opto_index below is 0 as well; the two
    // have to name the same record when either changes.
    const auto& r = kPhotocellRecords[0];
    CompressorSettings s;
    // Exponential pot taper: (81^x - 1) / 80 runs from 0 at x = 0 to 1 at x = 1 and gives 0.1 at
    // mid travel. Here x = 0.2 gives 0.0176, about 17.6 kOhm of 1 MOhm; the ratio pot's x = 0.65
    // gives about 1.02 MOhm of 5 MOhm.
    s.gain_pot_ohms = (std::pow(81.0, 0.2) - 1.0) / 80.0 * 1e6;
    s.ratio_pot_ohms = (std::pow(81.0, 0.65) - 1.0) / 80.0 * 5e6;
    s.threshold_position = 0.5;
    s.time_capacitor_index = 4;
    s.fixed_resistor_ohms = 100000.0;
    s.fixed_capacitor_farads = 4.7e-7;
    s.drive_series_ohms = r.drive_series_ohms;
    s.drive_led_ohms = r.drive_led_ohms;
    s.drive_shunt_ohms = r.drive_shunt_ohms;
    // Geometric sweep from 220 kOhm at exponent 0 to 22 MOhm at 1; 0.3 gives about 876 kOhm.
    s.release_ohms = 220000.0 * std::pow(100.0, 0.3);
    s.threshold_gain = 1.0;
    s.ratio_law = 1.0;
    s.opto_index = 0;
    s.light_memory = true;
    return s;
}

void BM_OptoCompressorSample(benchmark::State& state) {
    const double dbfs = static_cast<double>(state.range(0));
    const double scale = std::pow(10.0, 16.0 / 20.0) * 0.7746 * 1.4142135623730951;
    std::vector<double> input(4800);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = std::pow(10.0, dbfs / 20.0) *
                   std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kFs) * scale;
    }
    OptoCompressor c(default_settings(), kFs);
    c.set_feedback(true);
    std::size_t i = 0;
    for (auto _ : state) {
        const double v = input[i];
        i = i + 1 == input.size() ? 0 : i + 1;
        benchmark::DoNotOptimize(c.process_sample(v));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OptoCompressorSample)->Arg(-30)->Arg(-6);

// The audio-path step alone, at a fixed photocell resistance: a copy of the compressor's
// settled circuit.
void BM_AudioPathStep(benchmark::State& state) {
    CompiledCircuit audio = OptoCompressor(default_settings(), kFs).audio();
    const double scale = std::pow(10.0, 16.0 / 20.0) * 0.7746 * 1.4142135623730951;
    std::size_t i = 0;
    for (auto _ : state) {
        audio.step(0.5 * scale * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kFs));
        i = i + 1 == 48 ? 0 : i + 1;
        benchmark::DoNotOptimize(audio.node_voltage(AudioPathCircuit::kOutputNode));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AudioPathStep);

// The sidechain step alone with a loud key: a copy of the compressor's settled circuit. The
// photocell update is the rest of BM_OptoCompressorSample.
void BM_SidechainStep(benchmark::State& state) {
    CompiledCircuit sidechain = OptoCompressor(default_settings(), kFs).sidechain();
    const double scale = std::pow(10.0, 16.0 / 20.0) * 0.7746 * 1.4142135623730951;
    std::size_t i = 0;
    for (auto _ : state) {
        sidechain.step(0.5 * scale * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kFs));
        i = i + 1 == 48 ? 0 : i + 1;
        benchmark::DoNotOptimize(sidechain.node_voltage(SidechainCircuit::kLedAnodeNode));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SidechainStep);

// The triode law of a batch of triodes evaluated together as a Newton pass does, each call
// after the one before.
template <std::size_t N>
void run_triode_batch(benchmark::State& state, const kesmor::compressor::TriodeLaw (&laws)[N], double (&vpk)[N],
                      const double (&vgk)[N]) {
    kesmor::compressor::TriodeCurrents out[N];
    for (auto _ : state) {
        kesmor::compressor::KorenTriode::evaluate_batch(laws, vpk, vgk, out, N);
        benchmark::DoNotOptimize(out);
        vpk[0] += out[0].ip * 1e-12;  // one call after the other, as the passes do
    }
    state.SetItemsProcessed(state.iterations());
}

// The audio path's four triodes.
void BM_TriodeLaws(benchmark::State& state) {
    using kesmor::compressor::TriodeLaw;
    const TriodeLaw a = TriodeLaw::of({22.12, 1.348, 697.9, 123.4, 1850});
    const TriodeLaw b = TriodeLaw::of({17.4539, 1.4698, 380.4583, 101.0653, 3914.6538});
    const TriodeLaw laws[4] = {a, b, a, b};
    double vpk[4] = {235.7, 130.8, 235.7, 130.8};
    const double vgk[4] = {-1.9, -2.1, -1.8, -2.2};
    run_triode_batch(state, laws, vpk, vgk);
}
BENCHMARK(BM_TriodeLaws);

// The sidechain's two triodes.
void BM_TriodeLawPair(benchmark::State& state) {
    using kesmor::compressor::TriodeLaw;
    const TriodeLaw a = TriodeLaw::of({22.12, 1.348, 697.9, 123.4, 1850});
    const TriodeLaw laws[2] = {a, a};
    double vpk[2] = {180.3, 95.2};
    const double vgk[2] = {-1.2, -2.6};
    run_triode_batch(state, laws, vpk, vgk);
}
BENCHMARK(BM_TriodeLawPair);

// The laws of a lock-step pass of both circuits: the audio path's four triodes, the
// sidechain's two and its four diodes, each call's arguments depending on the one before.
void BM_LawsOfBothCircuits(benchmark::State& state) {
    using kesmor::compressor::DiodeLanes;
    using kesmor::compressor::KorenTriode;
    using kesmor::compressor::TriodeCurrents;
    using kesmor::compressor::TriodeLaw;
    const TriodeLaw a = TriodeLaw::of({22.12, 1.348, 697.9, 123.4, 1850});
    const TriodeLaw b = TriodeLaw::of({17.4539, 1.4698, 380.4583, 101.0653, 3914.6538});
    const TriodeLaw audio[4] = {a, b, a, b};
    const TriodeLaw side[2] = {a, a};
    double vpk_a[4] = {235.7, 130.8, 235.7, 130.8};
    const double vgk_a[4] = {-1.9, -2.1, -1.8, -2.2};
    double vpk_b[2] = {180.3, 95.2};
    const double vgk_b[2] = {-1.2, -2.6};
    DiodeLanes diodes;
    diodes.vacuum_count = 2;
    diodes.exp_count = 2;
    diodes.vacuum_v[0] = 0.2;
    diodes.vacuum_v[1] = -0.4;
    diodes.exp_v[0] = 1.4;
    diodes.exp_v[1] = 9.5;
    diodes.exp_saturation_amperes[0] = 0.001;
    diodes.exp_saturation_amperes[1] = 0.0018466666666666666;
    diodes.exp_knee_volts[0] = 1.4638;
    diodes.exp_knee_volts[1] = 10.0;
    diodes.exp_slope_volts[0] = 0.0309;
    diodes.exp_slope_volts[1] = 0.1;
    TriodeCurrents out_a[4], out_b[2];
    for (auto _ : state) {
        KorenTriode::evaluate_two_batches(audio, vpk_a, vgk_a, out_a, 4, side, vpk_b, vgk_b, out_b, 2, nullptr,
                                          &diodes);
        benchmark::DoNotOptimize(out_a);
        benchmark::DoNotOptimize(out_b);
        // one call after the other, as the passes do
        const double feedback = (out_a[0].ip + out_b[0].ip + diodes.vacuum[0].current + diodes.exp[0].current) * 1e-12;
        vpk_a[0] += feedback;
        vpk_b[0] += feedback;
        diodes.vacuum_v[0] += feedback;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LawsOfBothCircuits);

// The two diode laws one diode at a time, as a Newton pass stamps them: each call's argument
// depends on the one before.
void BM_DiodeLaws(benchmark::State& state) {
    using kesmor::compressor::exp_diode_current;
    using kesmor::compressor::vacuum_diode_current;
    double v = 0.2;
    for (auto _ : state) {
        const double g = vacuum_diode_current(v).current + exp_diode_current(0.001, 1.4638, 0.0309, 1.2 + v).current;
        benchmark::DoNotOptimize(g);
        v += g * 1e-12;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DiodeLaws);

// The sidechain's diodes in their batch forms: two vacuum diodes and two exponential diodes,
// each call's arguments depending on the one before.
void BM_DiodeLawBatches(benchmark::State& state) {
    using kesmor::compressor::DiodeCurrent;
    using kesmor::compressor::exp_diode_currents;
    using kesmor::compressor::vacuum_diode_currents;
    double v[2] = {0.2, -0.4};
    const double is[2] = {0.001, 0.0018466666666666666}, v0[2] = {1.4638, 10.0}, vs[2] = {0.0309, 0.1};
    DiodeCurrent vac[2], led[2];
    for (auto _ : state) {
        vacuum_diode_currents(v, vac, 2);
        const double ve[2] = {1.2 + v[0], 9.5 + v[1]};
        exp_diode_currents(is, v0, vs, ve, led, 2);
        benchmark::DoNotOptimize(led);
        v[0] += (vac[0].current + led[0].current) * 1e-12;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DiodeLawBatches);

// The blocks of a loud tone's last samples through the circuit of n nonlinear variables (11 the
// audio path's, 10 the sidechain's), taken as the engine stamped them, and the plan that the
// engine picks first for them.
struct PlannedBlocks {
    using SchurPlan = kesmor::compressor::SchurPlan;
    std::vector<std::array<double, SchurPlan::kStride * SchurPlan::kStride>> block;
    std::vector<std::array<double, SchurPlan::kStride>> rhs;
    SchurPlan::Solve solve = nullptr;

    explicit PlannedBlocks(std::size_t n) {
        const auto keep = [](void* context, const double* block, const double* rhs, std::size_t) noexcept {
            auto* b = static_cast<PlannedBlocks*>(context);
            if (b->block.size() == b->block.capacity()) return;
            b->block.emplace_back();
            b->rhs.emplace_back();
            std::copy(block, block + SchurPlan::kStride * SchurPlan::kStride, b->block.back().begin());
            std::copy(rhs, rhs + SchurPlan::kStride, b->rhs.back().begin());
        };
        OptoCompressor c(default_settings(), kFs);
        c.set_feedback(true);
        const double scale = std::pow(10.0, 16.0 / 20.0) * 0.7746 * 1.4142135623730951;
        const CompiledCircuit& circuit = n == 11 ? c.audio() : c.sidechain();
        for (std::size_t i = 0; i < 4800; ++i) {
            if (i == 4800 - 48) {
                block.reserve(256);
                rhs.reserve(256);
                circuit.observe_blocks(keep, this);
            }
            c.process_sample(0.5 * scale * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kFs));
        }
        circuit.observe_blocks(nullptr, nullptr);
        for (const SchurPlan& plan : kesmor::compressor::schur_plans()) {
            if (plan.variables == n) {
                solve = plan.solve;
                break;
            }
        }
    }
};

// The planned solves of a nonlinear block (argument: its variables) one after the other:
// independent, as far as the core overlaps them, or (kChained) each waiting for the one before,
// as a Newton pass waits for its solve: every read of the next block then depends on the last
// solution (through an offset that is always 0), so the time is the solve's latency, the
// offset's few cycles included.
template <bool kChained>
void run_planned_solves(benchmark::State& state) {
    using kesmor::compressor::SchurPlan;
    const PlannedBlocks blocks(static_cast<std::size_t>(state.range(0)));
    if (blocks.solve == nullptr || blocks.block.empty()) {
        state.SkipWithError("no plan for this block");
        return;
    }
    const std::size_t last = static_cast<std::size_t>(state.range(0)) - 1;
    double solution[SchurPlan::kMaxVariables] = {};
    std::size_t i = 0;
    std::size_t solved = 0;
    for (auto _ : state) {
        // 0: a plan writes finite solutions only
        const auto offset = kChained ? static_cast<std::ptrdiff_t>(solution[last] * 0.0) : std::ptrdiff_t{0};
        solved += blocks.solve(blocks.block[i].data() + offset, blocks.rhs[i].data() + offset, solution) ? 1 : 0;
        benchmark::DoNotOptimize(solution);
        i = i + 1 == blocks.block.size() ? 0 : i + 1;
    }
    state.counters["planned"] = static_cast<double>(solved) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void BM_PlannedSolve(benchmark::State& state) { run_planned_solves<false>(state); }
BENCHMARK(BM_PlannedSolve)->Arg(11)->Arg(10);

void BM_PlannedSolveChained(benchmark::State& state) { run_planned_solves<true>(state); }
BENCHMARK(BM_PlannedSolveChained)->Arg(11)->Arg(10);

}  // namespace

// bench-lib: kesmor_preamp_chamber
// Per-sample cost of the carbon capsule: one chamber step (default curve; own curve with compression
// and soft limit) and one pass through the six voicing sections, in ns per sample.
#include <benchmark/benchmark.h>

#include <cmath>

#include "kesmor/preamp/capsule_data.hpp"
#include "kesmor/preamp/capsule_voicing.hpp"
#include "kesmor/preamp/carbon_chamber.hpp"

namespace {

using namespace kesmor::preamp;

constexpr float kRate = 192000.0f;  // Hz: 4 x 48 kHz

CarbonChamber chamber_for(Capsule capsule) {
    const CapsuleData d = CapsuleData::for_capsule(static_cast<std::uint8_t>(capsule), 2.0f, 0.0f, 1.0f);
    CarbonChamber c;
    c.nominal_resistance = d.nominal_resistance;
    c.curve = d.curve;
    c.curve_weight = d.curve_weight;
    c.compression_gain = d.compression_gain;
    c.soft_limit = d.soft_limit;
    c.set_rate(kRate);
    c.settle_at(3.0f);
    return c;
}

void run_chamber(benchmark::State& state, Capsule capsule) {
    CarbonChamber c = chamber_for(capsule);
    float phase = 0.0f;
    for (auto _ : state) {
        const float x = 0.2f * std::sin(phase);
        phase += 0.01f;
        if (phase > 6.2831853f) phase -= 6.2831853f;
        benchmark::DoNotOptimize(c.process(x, 3.0f));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ChamberDefaultCurve(benchmark::State& state) { run_chamber(state, Capsule::t1); }
void BM_ChamberCompressedSoftLimited(benchmark::State& state) { run_chamber(state, Capsule::f1); }
void BM_ChamberOwnCurve(benchmark::State& state) { run_chamber(state, Capsule::no13c); }

void BM_Voicing(benchmark::State& state) {
    CapsuleVoicing v = CapsuleVoicing::design(static_cast<std::uint8_t>(Capsule::no13c), kRate);
    float x = 0.25f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(v.process(x));
        x = -x;
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_ChamberDefaultCurve);
BENCHMARK(BM_ChamberCompressedSoftLimited);
BENCHMARK(BM_ChamberOwnCurve);
BENCHMARK(BM_Voicing);

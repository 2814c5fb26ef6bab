// bench-lib: kesmor_halfband
// Cost of one half-band call, long (20 taps per side) and short (6) stage, in ns per call.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "kesmor/halfband/half_band_stage.hpp"

namespace {

using kesmor::halfband::HalfBandStage;
using kesmor::halfband::SamplePair;

// Times one half-band call in each direction on a stage built before the timed loop from the tap
// count in the benchmark's argument. The input flips its sign every pass, so successive calls
// never see the same value.
void BM_Interpolate(benchmark::State& state) {
    HalfBandStage stage(static_cast<std::uint64_t>(state.range(0)));
    float x = 0.25f;
    for (auto _ : state) {
        const SamplePair out = stage.interpolate(x);
        benchmark::DoNotOptimize(out);
        x = -x;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Decimate(benchmark::State& state) {
    HalfBandStage stage(static_cast<std::uint64_t>(state.range(0)));
    float a = 0.25f;
    for (auto _ : state) {
        const float out = stage.decimate(a, -a);
        benchmark::DoNotOptimize(out);
        a = -a;
    }
    // One item is one call, not one sample: a decimate call takes two samples and an interpolate
    // call takes one.
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_Interpolate)->Arg(HalfBandStage::kLongTaps)->Arg(HalfBandStage::kShortTaps);
BENCHMARK(BM_Decimate)->Arg(HalfBandStage::kLongTaps)->Arg(HalfBandStage::kShortTaps);

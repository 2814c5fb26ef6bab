// bench-lib: kesmor_preamp
// The preamp's per-sample step for every capsule at a 96 kHz processing rate (2x at 48 kHz), on
// the default supply, with a 1 kHz tone at -12 dBFS. Counters: "rt_factor" is seconds of one
// channel's audio per second of CPU, "core_share" the share of one core that one channel needs,
// "passes" the circuit's Newton iterations per sample.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>

#include "kesmor/preamp/preamp.hpp"

namespace {

using kesmor::preamp::Preamp;
using kesmor::preamp::PreampConfig;

constexpr float kPreampRate = 96000.0f;
constexpr std::uint8_t kDefaultSupply = 4;  // v60
constexpr std::size_t kToneLength = 96;     // one period of 1 kHz at 96 kHz

void BM_PreampProcessSample(benchmark::State& state) {
    PreampConfig config;
    config.capsule_index = static_cast<std::uint8_t>(state.range(0));
    config.supply_index = kDefaultSupply;
    Preamp preamp(config, kPreampRate / 2.0f);
    preamp.set_processing_rate(kPreampRate);

    std::array<float, kToneLength> tone{};
    for (std::size_t i = 0; i < kToneLength; ++i) {
        tone[i] = 0.25f * std::sin(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / kToneLength);
    }
    std::size_t i = 0;
    const std::uint64_t passes_before = preamp.stage().newton_passes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(preamp.process_sample(tone[i]));
        i = i + 1 == kToneLength ? 0 : i + 1;
    }
    state.counters["passes"] =
        static_cast<double>(preamp.stage().newton_passes() - passes_before) / static_cast<double>(state.iterations());
    const double audio_seconds = static_cast<double>(state.iterations()) / kPreampRate;
    state.counters["rt_factor"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
    state.counters["core_share"] =
        benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PreampProcessSample)->DenseRange(0, 9)->ArgName("capsule");

}  // namespace

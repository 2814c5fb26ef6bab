// bench-lib: kesmor_dsp kesmor_params kesmor_core
// Real-time factor of the whole chain (both channels and the output stage) at default parameters,
// by sample rate and oversampling, on one thread and with channel 1 on the second-channel worker
// as the plug-in runs it, and the cost per sample of each stage. The table of the real-time
// factors: kesmor-bench-channel --benchmark_filter='BM_Chain' --benchmark_repetitions=5
// --benchmark_report_aggregates_only=true (the medians' realtime_factor counters).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kesmor/compressor/opto_compressor.hpp"
#include "kesmor/dsp/block_settings.hpp"
#include "kesmor/dsp/channel_dsp.hpp"
#include "kesmor/dsp/model_handover.hpp"
#include "kesmor/dsp/output_stage.hpp"
#include "kesmor/dsp/oversampling_arrangement.hpp"
#include "kesmor/core/channel_worker.hpp"
#include "kesmor/core/job_slot.hpp"
#include "kesmor/preamp/preamp.hpp"

namespace {

using namespace kesmor;
constexpr std::size_t kBlock = 512;

std::vector<float> tone(std::size_t n, float fs, std::size_t offset) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = 0.3f * std::sin(2.0f * 3.14159265f * 440.0f * float(i + offset) / fs);
    return x;
}

// args: sample rate, os (0 OFF, 1 2x, 2 4x). Reports the real-time factor: processing time over
// audio time, so 0.1 is 10 % of one core.
void BM_ChainBothChannels(benchmark::State& state) {
    const float fs = static_cast<float>(state.range(0));
    dsp::ParameterValues v;
    v.os = static_cast<int>(state.range(1));
    const dsp::BlockSettings s = dsp::BlockSettings::from_values(v);
    dsp::ChannelDsp ch0(s, fs), ch1(s, fs);
    for (dsp::ChannelDsp* ch : {&ch0, &ch1}) {
        ch->ensure_capacity(kBlock);
        ch->set_wanted_oversampling(dsp::oversampling_from_param(v.os));
        ch->reset();
    }
    dsp::RampState ramps;
    ramps.prime(v);
    const std::vector<float> input = tone(kBlock * 64, fs, 0);
    std::vector<float> l(kBlock), r(kBlock);
    std::size_t at = 0;
    for (auto _ : state) {
        std::copy(input.begin() + at, input.begin() + at + kBlock, l.begin());
        std::copy(input.begin() + at, input.begin() + at + kBlock, r.begin());
        at = (at + kBlock) % input.size();
        for (dsp::ChannelDsp* ch : {&ch0, &ch1}) ch->apply_settings(s);
        const dsp::BlockStep step = ramps.advance(v, kBlock, fs);
        ch0.set_channel_gains(step.channel_gains);
        ch1.set_channel_gains(step.channel_gains);
        ch0.process_block(l, std::nullopt, step.ramps);
        ch1.process_block(r, std::nullopt, step.ramps);
        dsp::OutputStage::process_pair(ch0, ch1, l, r, step.ramps, true);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["realtime_factor"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / fs,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChainBothChannels)
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1, 2}})
    ->ArgNames({"fs", "os"})
    ->Unit(benchmark::kMicrosecond);

// The same with channel 1 on the second-channel worker, as the plug-in's process runs it: posted
// before channel 0 runs on the calling thread, taken back (and run here) if the worker had not
// started it. Reported as wall time over audio time: the share of the audio thread's time the
// block takes (the worker's spinning between blocks is not counted); "worker_share" is the share
// of blocks whose channel 1 the worker ran (the rest the calling thread took back).
void BM_ChainBothChannelsWorker(benchmark::State& state) {
    const float fs = static_cast<float>(state.range(0));
    dsp::ParameterValues v;
    v.os = static_cast<int>(state.range(1));
    const dsp::BlockSettings s = dsp::BlockSettings::from_values(v);
    std::vector<dsp::ChannelDsp> channels;
    channels.reserve(2);
    channels.emplace_back(s, fs);
    channels.emplace_back(s, fs);
    for (dsp::ChannelDsp& ch : channels) {
        ch.ensure_capacity(kBlock);
        ch.set_wanted_oversampling(dsp::oversampling_from_param(v.os));
        ch.reset();
    }
    const std::unique_ptr<plugin::ChannelWorker> worker = plugin::ChannelWorker::spawn("kesmor-bench-w");
    if (!worker) {
        state.SkipWithError("the worker thread could not be started");
        return;
    }
    dsp::RampState ramps;
    ramps.prime(v);
    const std::vector<float> input = tone(kBlock * 64, fs, 0);
    std::vector<float> l(kBlock), r(kBlock);
    const std::optional<std::span<const float>> no_sidechain;
    std::size_t at = 0;
    std::uint64_t worker_blocks = 0;  // blocks whose channel 1 the worker ran
    const auto one_block = [&] {
        std::copy(input.begin() + at, input.begin() + at + kBlock, l.begin());
        std::copy(input.begin() + at, input.begin() + at + kBlock, r.begin());
        at = (at + kBlock) % input.size();
        for (dsp::ChannelDsp& ch : channels) ch.apply_settings(s);
        const dsp::BlockStep step = ramps.advance(v, kBlock, fs);
        for (dsp::ChannelDsp& ch : channels) ch.set_channel_gains(step.channel_gains);
        double result1 = 1.0;
        plugin::ChannelJob job{result1, std::span<dsp::ChannelDsp>(channels).subspan(1), r, no_sidechain, step.ramps};
        worker->post(plugin::WorkerJob::of(job));
        benchmark::DoNotOptimize(channels[0].process_block(l, no_sidechain, step.ramps));
        if (worker->take_back()) {
            job.run();
        } else {
            ++worker_blocks;
        }
        dsp::OutputStage::process_pair(channels[0], channels[1], l, r, step.ramps, true);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    };
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) one_block();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(state.iterations() * kBlock);
    const double audio_seconds = static_cast<double>(state.iterations()) * kBlock / fs;
    state.counters["realtime_factor"] = audio_seconds > 0 ? elapsed.count() / audio_seconds : 0.0;
    state.counters["worker_share"] =
        static_cast<double>(worker_blocks) / static_cast<double>(std::max<std::uint64_t>(state.iterations(), 1));
}
BENCHMARK(BM_ChainBothChannelsWorker)
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1, 2}})
    ->ArgNames({"fs", "os"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// One preamp sample at 48 kHz (base rate).
void BM_PreampSample(benchmark::State& state) {
    dsp::ParameterValues v;
    preamp::Preamp p(dsp::preamp_config_from(dsp::BlockSettings::from_values(v)), 48000.0f);
    p.set_processing_rate(48000.0f);
    float x = 0.0f, phase = 0.0f;
    for (auto _ : state) {
        phase += 0.0576f;
        x = p.process_sample(0.3f * std::sin(phase));
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreampSample);

// The 2x arrangement at 48 kHz around a trivial preamp step: the half-band cost alone.
void BM_ArrangementDoubleRate(benchmark::State& state) {
    dsp::OversamplingArrangement arr(45, 3);
    float y = 0.0f, u = 0.1f;
    for (auto _ : state) {
        y = arr.delay(arr.process(u, [](float s) { return s; }));
        u = -u;
        benchmark::DoNotOptimize(y);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArrangementDoubleRate);

// Both compressor circuits and the photocell for one sample at 48 kHz.
void BM_CompressorSample(benchmark::State& state) {
    dsp::ParameterValues v;
    const dsp::BlockSettings s = dsp::BlockSettings::from_values(v);
    compressor::OptoCompressor c(s.compressor, 48000.0);
    double phase = 0.0;
    for (auto _ : state) {
        phase += 0.0576;
        const double in = 2.0 * std::sin(phase);
        benchmark::DoNotOptimize(c.process_sample(in));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompressorSample);

// The output stage for both channels, per sample.
void BM_OutputStage(benchmark::State& state) {
    dsp::ChannelOutput o;
    o.dc_coefficient = 1.0f - 50.265484f / 48000.0f;
    o.alignment_delay = 3;
    o.block_length = kBlock;
    std::vector<float> buf = tone(kBlock, 48000.0f, 0);
    dsp::BlockRamps ramps;
    for (auto _ : state) {
        dsp::OutputStage::process_channel(o, buf, std::nullopt, ramps);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_OutputStage);

}  // namespace

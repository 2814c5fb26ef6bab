// bench-lib: kesmor_plugin
// The plug-in's own cost per audio block, through its CLAP factory as a host calls it: both
// channels (channel 1 on the worker thread), the output stage and the block wiring, at 48 kHz,
// 512-sample blocks and default parameters (2x oversampling). Reported as time per block and
// as the real-time factor (processing time over audio time; 0.1 is 10 % of one core).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "clap/clap.h"
#include "kesmor/entry/entry.hpp"

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 512;

// The smallest host the plug-in accepts: the latency and parameter interfaces, doing nothing.
struct BenchHost {
    BenchHost() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "kesmor bench host";
        host.vendor = "kesmor";
        host.url = "";
        host.version = "1";
        latency.changed = [](const clap_host_t*) {};
        params.rescan = [](const clap_host_t*, clap_param_rescan_flags) {};
        params.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
        params.request_flush = [](const clap_host_t*) {};
        host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            auto* self = static_cast<BenchHost*>(h->host_data);
            if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &self->latency;
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->params;
            return nullptr;
        };
        host.request_restart = [](const clap_host_t*) {};
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t*) {};
    }
    clap_host_t host{};
    clap_host_latency_t latency{};
    clap_host_params_t params{};
};

void BM_PluginProcessBlock(benchmark::State& state) {
    kesmor::plugin::entry_init("bench");
    const clap_plugin_factory_t* factory = kesmor::plugin::plugin_factory();
    BenchHost host;
    const clap_plugin_t* p = factory->create_plugin(factory, &host.host, "com.vek-plugin.kes-mor");
    if (p == nullptr || !p->init(p) || !p->activate(p, kRate, 1, kBlock) || !p->start_processing(p)) {
        state.SkipWithError("the plug-in could not be activated");
        if (p != nullptr) p->destroy(p);
        return;
    }

    // Two seconds of a 440 Hz tone, played in a loop; the right channel out of phase.
    std::vector<float> tone[2];
    for (int c = 0; c < 2; ++c) {
        tone[c].resize(std::size_t{kBlock} * 188);
        for (std::size_t i = 0; i < tone[c].size(); ++i)
            tone[c][i] = 0.3f * std::sin(6.2831853f * 440.0f * static_cast<float>(i) / 48000.0f + (c ? 1.3f : 0.0f));
    }
    std::vector<float> in[2], side[2], out[2];
    float *in_ptr[2], *side_ptr[2], *out_ptr[2];
    for (int c = 0; c < 2; ++c) {
        in[c].assign(kBlock, 0.0f);
        side[c].assign(kBlock, 0.0f);
        out[c].assign(kBlock, 0.0f);
        in_ptr[c] = in[c].data();
        side_ptr[c] = side[c].data();
        out_ptr[c] = out[c].data();
    }
    clap_audio_buffer_t inputs[2] = {{in_ptr, nullptr, 2, 0, 0}, {side_ptr, nullptr, 2, 0, 0}};
    clap_audio_buffer_t outputs[1] = {{out_ptr, nullptr, 2, 0, 0}};
    clap_input_events_t no_events{};
    no_events.size = [](const clap_input_events_t*) -> std::uint32_t { return 0; };
    no_events.get = [](const clap_input_events_t*, std::uint32_t) -> const clap_event_header_t* { return nullptr; };
    clap_output_events_t drop_events{};
    drop_events.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
    clap_process_t process{};
    process.steady_time = -1;
    process.frames_count = kBlock;
    process.audio_inputs = inputs;
    process.audio_inputs_count = 2;
    process.audio_outputs = outputs;
    process.audio_outputs_count = 1;
    process.in_events = &no_events;
    process.out_events = &drop_events;

    std::size_t at = 0;
    auto one_block = [&] {
        for (int c = 0; c < 2; ++c) std::memcpy(in[c].data(), tone[c].data() + at, kBlock * sizeof(float));
        at = (at + kBlock) % tone[0].size();
        p->process(p, &process);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    };
    for (int i = 0; i < 94; ++i) one_block();  // one second, so the circuits have settled
    // Wall time: channel 1 runs on the worker, so the calling thread's processor time alone
    // would leave it out.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) one_block();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    state.SetItemsProcessed(state.iterations() * kBlock);
    const double audio_seconds = static_cast<double>(state.iterations()) * kBlock / kRate;
    state.counters["realtime_factor"] = audio_seconds > 0 ? elapsed.count() / audio_seconds : 0.0;
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
}
BENCHMARK(BM_PluginProcessBlock)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

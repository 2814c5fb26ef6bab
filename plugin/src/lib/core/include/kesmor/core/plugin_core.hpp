#pragma once
// The plug-in object: the two channel states, the shared parameter set, the gain-reduction meter,
// the model hand-over slots, the second-channel worker and the ramp state every block's gains
// start from. The framework calls initialize, reset and process, each under its plug-in lock.

#include <memory>
#include <span>
#include <vector>

#include "kesmor/dsp/block_settings.hpp"
#include "kesmor/dsp/channel_dsp.hpp"
#include "kesmor/dsp/model_handover.hpp"
#include "kesmor/framework/processor.hpp"
#include "kesmor/core/channel_worker.hpp"
#include "kesmor/core/gain_reduction_meter.hpp"
#include "kesmor/params/plugin_params.hpp"

namespace kesmor::plugin {

inline constexpr const char* kWorkerThreadName = "nellow-r";

class PluginCore final : public framework::Processor {
public:
    // A new parameter set with all defaults, the meter at 0 dB, two empty hand-over slots; no
    // channels and no worker until the first activation. `create_thread` starts the worker
    // thread (tests put a failing or delayed start in its place).
    explicit PluginCore(ChannelWorker::ThreadCreate create_thread = &ChannelWorker::native_thread_create);
    ~PluginCore() override;
    PluginCore(const PluginCore&) = delete;
    PluginCore& operator=(const PluginCore&) = delete;

    // [main thread, plug-in lock] Builds both channels for the sample rate and the current
    // parameters, gives them their hand-over slots unless rendering offline, primes the ramps,
    // starts the worker when there is none, and reports the latency.
    void initialize(const framework::BufferSettings& settings, framework::InitContext& ctx) override;
    // [plug-in lock, flush-to-zero] Resets both channels.
    void reset() override;
    // [audio thread, plug-in lock, flush-to-zero] One block: settings and gains from the
    // parameters, channel 1 on the worker while channel 0 runs here, the output stage, the
    // hand-over of a rebuild request, the meter. Allocates nothing, never waits on a lock.
    framework::ProcessStatus process(const framework::ProcessBlock& block,
                                     framework::TaskExecutor& tasks) noexcept override;
    // The background executor keeps the hand-over slots alive for the rebuild tasks.
    std::shared_ptr<void> background_handle() override { return rebuild_slots_; }

    const std::shared_ptr<PluginParams>& params() const noexcept { return params_; }
    std::shared_ptr<const GainReductionMeter> meter() const noexcept { return meter_; }
    const std::shared_ptr<dsp::RebuildSlots>& rebuild_slots() const noexcept { return rebuild_slots_; }

    // Read-only views, for diagnostics and tests.
    std::span<const dsp::ChannelDsp> channels() const noexcept { return channels_; }
    const ChannelWorker* worker() const noexcept { return worker_.get(); }
    float sample_rate() const noexcept { return sample_rate_; }

private:
    void hand_over_rebuild(framework::TaskExecutor& tasks) noexcept;

    // main thread (initialize) and the processing threads (process), one at a time under the
    // plug-in lock; during a block channel 1 belongs to whichever thread runs its job
    std::vector<dsp::ChannelDsp> channels_;
    // shared with the framework (host and editor writes) and read here once per block
    std::shared_ptr<PluginParams> params_;
    // written by process, read by the editor
    std::shared_ptr<GainReductionMeter> meter_;
    // shared with both channels (try-locks) and the background rebuild task (blocking locks)
    std::shared_ptr<dsp::RebuildSlots> rebuild_slots_;
    // started by the first activation that manages it (main thread, initialize), used by the
    // audio thread (process) under the plug-in lock, kept until the instance goes
    std::unique_ptr<ChannelWorker> worker_;
    // last block's end values: input gain, power, mix, trim gain and the slewed trim position;
    // primed by initialize (main thread), advanced by process (audio thread), under the plug-in lock
    dsp::RampState ramp_state_;
    // Hz, the last activation's: written by initialize, read by process, under the plug-in lock
    float sample_rate_ = 48000.0f;
    ChannelWorker::ThreadCreate create_thread_;  // set at construction, read by initialize
};

}  // namespace kesmor::plugin

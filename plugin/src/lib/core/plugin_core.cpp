#include "kesmor/core/plugin_core.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "kesmor/dsp/oversampling.hpp"
#include "kesmor/dsp/output_stage.hpp"
#include "kesmor/core/model_rebuild_task.hpp"
#include "kesmor/core/parameter_reading.hpp"

namespace kesmor::plugin {

namespace {

using Sidechain = std::optional<std::span<const float>>;

// One auxiliary channel as a sidechain; a channel without samples is an empty sidechain.
Sidechain aux_channel(const float* samples, std::uint32_t frames) noexcept {
    if (samples == nullptr) return std::span<const float>();
    return std::span<const float>(samples, frames);
}

// With the external sidechain on, channel 0 takes auxiliary channel 0 and channel 1 auxiliary
// channel 1; a mono port feeds both; a missing port or one without channels gives both an empty
// sidechain, which keys the compressor with silence.
std::pair<Sidechain, Sidechain> sidechains(bool ext, const framework::AuxInput* aux, std::uint32_t frames) noexcept {
    if (!ext) return {std::nullopt, std::nullopt};
    if (aux == nullptr || aux->channels.empty()) return {std::span<const float>(), std::span<const float>()};
    if (aux->channels.size() == 1) {
        const Sidechain both = aux_channel(aux->channels[0], frames);
        return {both, both};
    }
    return {aux_channel(aux->channels[0], frames), aux_channel(aux->channels[1], frames)};
}

}  // namespace

PluginCore::PluginCore(ChannelWorker::ThreadCreate create_thread)
    : params_(std::make_shared<PluginParams>()),
      meter_(std::make_shared<GainReductionMeter>()),
      rebuild_slots_(std::make_shared<dsp::RebuildSlots>()),
      create_thread_(create_thread) {}

PluginCore::~PluginCore() = default;

void PluginCore::initialize(const framework::BufferSettings& settings, framework::InitContext& ctx) {
    sample_rate_ = settings.sample_rate;
    const dsp::ParameterValues values = read_parameter_values(*params_);
    const dsp::BlockSettings block_settings = dsp::BlockSettings::from_values(values);
    const dsp::OversamplingChoice choice = dsp::oversampling_from_param(values.os);

    try {
        std::vector<dsp::ChannelDsp> fresh;
        fresh.reserve(2);
        fresh.emplace_back(block_settings, sample_rate_);  // always two, whatever the host's layout
        fresh.emplace_back(block_settings, sample_rate_);
        for (dsp::ChannelDsp& channel : fresh) {
            channel.ensure_capacity(settings.max_block_size);
            channel.set_wanted_oversampling(choice);
            channel.reset();
        }
        if (settings.mode != framework::ProcessMode::Offline) {
            fresh[0].set_handover_slot(rebuild_slots_, 0);
            fresh[1].set_handover_slot(rebuild_slots_, 1);
        }
        channels_ = std::move(fresh);  // the previous channels are released here
    } catch (...) {
        channels_.clear();  // no memory for the channels: blocks pass through unprocessed
    }

    ramp_state_.prime(values);

    if (!worker_) worker_ = ChannelWorker::spawn(kWorkerThreadName, create_thread_);

    const std::uint64_t latency = dsp::latency_samples(sample_rate_);
    ctx.set_latency(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(latency, std::numeric_limits<std::uint32_t>::max())));
}

void PluginCore::reset() {
    for (dsp::ChannelDsp& channel : channels_) channel.reset();
}

framework::ProcessStatus PluginCore::process(const framework::ProcessBlock& block,
                                             framework::TaskExecutor& tasks) noexcept {
    const dsp::ParameterValues values = read_parameter_values(*params_);
    const dsp::BlockSettings block_settings = dsp::BlockSettings::from_values(values);
    if (channels_.size() < 2) return framework::ProcessStatus::Normal;

    const dsp::OversamplingChoice choice = dsp::oversampling_from_param(values.os);
    for (dsp::ChannelDsp& channel : channels_) {
        channel.apply_settings(block_settings);
        channel.set_wanted_oversampling(choice);
    }

    const std::uint32_t n = block.frames;
    const dsp::BlockStep step = ramp_state_.advance(values, n, sample_rate_);
    for (dsp::ChannelDsp& channel : channels_) channel.set_channel_gains(step.channel_gains);

    const auto [sidechain0, sidechain1] = sidechains(values.ext, block.aux, n);

    double result0 = 1.0;
    double result1 = 1.0;
    if (block.main.size() >= 2) {
        const std::span<float> main0(block.main[0], n);
        const std::span<float> main1(block.main[1], n);
        ChannelJob job{result1, std::span<dsp::ChannelDsp>(channels_).subspan(1), main1, sidechain1, step.ramps};
        if (worker_) {
            worker_->post(WorkerJob::of(job));
            result0 = channels_[0].process_block(main0, sidechain0, step.ramps);
            if (worker_->take_back()) job.run();  // the worker had not started it
        } else {
            result0 = channels_[0].process_block(main0, sidechain0, step.ramps);
            job.run();
        }
        dsp::OutputStage::process_pair(channels_[0], channels_[1], main0, main1, step.ramps, values.link);
    }

    hand_over_rebuild(tasks);
    meter_->store(gain_reduction_db(result0, result1));
    return framework::ProcessStatus::Normal;
}

void PluginCore::hand_over_rebuild(framework::TaskExecutor& tasks) noexcept {
    // both channels' requests are taken (and so cleared); channel 0's goes first
    std::optional<dsp::ModelRebuildRequest> request = channels_[0].take_pending_request();
    std::optional<dsp::ModelRebuildRequest> request1 = channels_[1].take_pending_request();
    if (!request) request = request1;
    if (!request) return;
    // the executor keeps the slots alive (background_handle) for as long as a task can run
    dsp::RebuildSlots* slots = rebuild_slots_.get();
    const dsp::ModelRebuildRequest wanted = *request;
    // a full queue drops the request; the channel asks again a quarter second later
    tasks.try_post([slots, wanted]() noexcept { ModelRebuildTask::run(*slots, wanted); });
}

}  // namespace kesmor::plugin

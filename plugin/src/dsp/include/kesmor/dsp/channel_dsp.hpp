#pragma once
// One channel's signal path from the host's input samples to the compressor's output, processed
// in place: input clamp and rings (dry path, clean feed, latency alignment), the preamp through
// the oversampling arrangement, the mix of preamp feed and clean feed into the opto compressor,
// the key from the external sidechain, the feedback path or the compressor input, and the
// photocell. Every setting but capsule, supply and oversampling is applied in place; those three
// replace the preamp model behind a fade of the wet output.
//
// One thread at a time drives a channel; the only state it shares is its hand-over slot, which it
// only ever try-locks.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "kesmor/compressor/opto_compressor.hpp"
#include "kesmor/dsp/block_settings.hpp"
#include "kesmor/dsp/model_change.hpp"
#include "kesmor/dsp/model_handover.hpp"
#include "kesmor/dsp/output_stage.hpp"
#include "kesmor/dsp/oversampling.hpp"
#include "kesmor/dsp/oversampling_arrangement.hpp"
#include "kesmor/preamp/preamp.hpp"

namespace kesmor::dsp {

class ChannelDsp {
public:
    // Builds the channel for the host rate; expensive (preamp model, compressor circuits).
    ChannelDsp(const BlockSettings& settings, float fs);

    static std::uint64_t latency_samples(float fs) noexcept { return dsp::latency_samples(fs); }
    static std::uint64_t alignment_delay(float fs, std::uint8_t capsule_index) noexcept {
        return dsp::alignment_delay(fs, capsule_index);
    }

    // Grows the gain-ratio and dry arrays to at least n entries; never shrinks.
    void ensure_capacity(std::size_t n);
    // Applies a wanted model change at once, configures the preamp afresh and clears all state but
    // the ring positions, the wait counter and the requests.
    void reset();
    // Applies a block's settings: the compressor part when it changed, the feedback flag, and the
    // preamp settings when capsule and supply are unchanged.
    void apply_settings(const BlockSettings& settings);
    // One block in place; returns the block's smallest photocell resistance over reference_ohms
    // (the largest finite double over reference_ohms for an empty block).
    double process_block(std::span<float> buffer, std::optional<std::span<const float>> sidechain,
                         const BlockRamps& ramps) noexcept;

    // Written by the plug-in between blocks.
    void set_wanted_oversampling(OversamplingChoice choice) noexcept { wanted_os_ = choice; }
    void set_channel_gains(const ChannelGains& gains) noexcept;
    // The hand-over slot (index 0 or 1); none while the host renders offline.
    void set_handover_slot(std::shared_ptr<RebuildSlots> slots, std::size_t index) noexcept;
    // The request left during the last block, if any; taking it leaves none.
    std::optional<ModelRebuildRequest> take_pending_request() noexcept;

    // State the output stage works on.
    ChannelOutput& output() noexcept { return out_; }
    const ChannelOutput& output() const noexcept { return out_; }

    // Read-only views.
    std::uint64_t latency() const noexcept { return latency_; }
    std::uint64_t alignment() const noexcept { return out_.alignment_delay; }
    std::uint8_t stage_index() const noexcept { return arrangement_.stage_index(); }
    OversamplingChoice current_oversampling() const noexcept { return current_os_; }
    const BlockSettings& applied_settings() const noexcept { return applied_; }
    const ModelChangeFade& fade() const noexcept { return fade_; }
    const preamp::Preamp& preamp() const noexcept { return preamp_; }
    const compressor::OptoCompressor& compressor() const noexcept { return compressor_; }
    double gain_pot_position() const noexcept { return pot_position_; }
    float sample_rate() const noexcept { return fs_; }

private:
    void apply_preamp_settings();
    void apply_oversampling();
    void model_change_step() noexcept;
    bool try_accept_prepared() noexcept;
    void write_gain_pot() noexcept;

    preamp::Preamp preamp_;
    OversamplingArrangement arrangement_;  // stages, compensating delay, phase, hold values
    compressor::OptoCompressor compressor_;
    ChannelOutput out_;  // gain ratios, dry samples, block length, DC blocker, alignment ring
    BlockSettings applied_;
    BlockSettings wanted_;
    std::optional<ModelRebuildRequest> pending_;  // written during the block, taken after it
    std::uint64_t sidechain_delay_;               // M
    std::shared_ptr<RebuildSlots> slots_;         // none while rendering offline
    std::size_t slot_index_ = 0;
    std::array<float, kRingSize> input_ring_{};
    std::array<float, kRingSize> sidechain_ring_{};
    std::uint64_t ring_position_ = 0;
    double pot_position_;  // gain pot position 0..1
    double pot_target_;
    double pot_coefficient_;  // 10 ms smoothing
    std::uint64_t latency_;   // L, the dry path's delay
    ModelChangeFade fade_;
    float sidechain_input_gain_ = 1.0f;
    float clean_feed_target_ = 1.0f;
    float clean_feed_previous_ = -1.0f;  // negative: none set yet
    float fs_;
    bool swapped_ = false;
    OversamplingChoice current_os_ = OversamplingChoice::x2;
    OversamplingChoice wanted_os_ = OversamplingChoice::x2;
};

}  // namespace kesmor::dsp

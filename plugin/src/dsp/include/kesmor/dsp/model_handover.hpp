#pragma once
// The records of a preamp model hand-over: the request a channel leaves for a new model, the
// prepared model the background task leaves in the channel's slot, and the two mutex-guarded
// slots. The channel only ever try-locks its slot and never frees a model: its old model goes
// back into the slot, marked taken, and the task releases it on its next run.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "kesmor/dsp/block_settings.hpp"
#include "kesmor/preamp/preamp.hpp"
#include "kesmor/preamp/preamp_config.hpp"

namespace kesmor::dsp {

// The preamp's construction record, filled the same way wherever the channel builds one.
preamp::PreampConfig preamp_config_from(const BlockSettings& settings) noexcept;

struct ModelRebuildRequest {
    preamp::PreampConfig config;  // from the wanted settings
    float sample_rate = 0.0f;     // the channel's host rate (Hz)
    std::uint8_t supply = 0;
    std::uint8_t capsule = 0;
    std::uint8_t oversampling = 0;  // OversamplingChoice
};

struct PreparedPreamp {
    preamp::Preamp model;
    float sample_rate = 0.0f;
    bool taken = false;
    std::uint8_t supply = 0;
    std::uint8_t capsule = 0;
    std::uint8_t oversampling = 0;

    // Builds the model for a request as the background task does: constructed at the request's
    // host rate, then prepared for the processing rate of its oversampling choice. Expensive.
    static std::unique_ptr<PreparedPreamp> build(const ModelRebuildRequest& request);
};

struct RebuildSlot {
    // locked (blocking) by the background task to replace the content; try-locked by the thread
    // that runs the slot's channel
    std::mutex mutex;
    std::unique_ptr<PreparedPreamp> prepared;  // guarded by mutex
};

// One slot per channel; shared by the plug-in object, both channels and the background task.
struct RebuildSlots {
    std::array<RebuildSlot, 2> slots;
};

}  // namespace kesmor::dsp

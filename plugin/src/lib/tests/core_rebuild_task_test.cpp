// The model rebuild task: the rate its models run at for each rate class and choice, the tags it
// leaves, and what a later run does to the slots.

#include <gtest/gtest.h>

#include <mutex>

#include "kesmor/dsp/block_settings.hpp"
#include "kesmor/dsp/model_handover.hpp"
#include "kesmor/dsp/oversampling.hpp"
#include "kesmor/core/model_rebuild_task.hpp"

namespace kesmor::plugin {
namespace {

dsp::ModelRebuildRequest request_for(float fs, std::uint8_t capsule, std::uint8_t supply,
                                     dsp::OversamplingChoice choice) {
    dsp::BlockSettings settings;
    settings.capsule_index = capsule;
    settings.supply_index = supply;
    return {dsp::preamp_config_from(settings), fs, supply, capsule, static_cast<std::uint8_t>(choice)};
}

TEST(ModelRebuildTask, BuildsTwoTaggedModelsAtTheRateOfTheChoice) {
    struct Case {
        float fs;
        dsp::OversamplingChoice choice;
        float expected_rate;  // Hz: the host rate scaled by the table of rate class and choice
    };
    for (const Case c : {Case{48000.0f, dsp::OversamplingChoice::x4, 192000.0f},   // below 66 kHz: 4 r
                         Case{96000.0f, dsp::OversamplingChoice::off, 48000.0f},   // mid class: r / 2
                         Case{132000.0f, dsp::OversamplingChoice::off, 33000.0f},  // high class from 132 kHz: r / 4
                         Case{44100.0f, dsp::OversamplingChoice::x2, 88200.0f}}) {
        SCOPED_TRACE(c.fs);
        dsp::RebuildSlots slots;
        const dsp::ModelRebuildRequest request = request_for(c.fs, 7, 2, c.choice);
        ModelRebuildTask::run(slots, request);
        for (dsp::RebuildSlot& slot : slots.slots) {
            std::lock_guard lock(slot.mutex);
            ASSERT_NE(slot.prepared, nullptr);
            const dsp::PreparedPreamp& p = *slot.prepared;
            EXPECT_EQ(p.model.processing_rate(), c.expected_rate);
            EXPECT_EQ(p.sample_rate, c.fs);
            EXPECT_FALSE(p.taken);
            EXPECT_EQ(p.capsule, 7);
            EXPECT_EQ(p.supply, 2);
            EXPECT_EQ(p.oversampling, static_cast<std::uint8_t>(c.choice));
            EXPECT_EQ(p.model.config().capsule_index, 7);
            EXPECT_EQ(p.model.config().supply_index, 2);
        }
        EXPECT_NE(slots.slots[0].prepared.get(), slots.slots[1].prepared.get()) << "one model per channel";
    }
}

TEST(ModelRebuildTask, ALaterRunReplacesUntakenAndTakenContent) {
    dsp::RebuildSlots slots;
    ModelRebuildTask::run(slots, request_for(48000.0f, 0, 4, dsp::OversamplingChoice::x2));
    {
        // channel 0 takes its model: its old one would now lie there, marked taken
        std::lock_guard lock(slots.slots[0].mutex);
        slots.slots[0].prepared->taken = true;
    }
    ModelRebuildTask::run(slots, request_for(48000.0f, 3, 0, dsp::OversamplingChoice::off));
    for (dsp::RebuildSlot& slot : slots.slots) {
        std::lock_guard lock(slot.mutex);
        ASSERT_NE(slot.prepared, nullptr);
        EXPECT_FALSE(slot.prepared->taken);
        EXPECT_EQ(slot.prepared->capsule, 3);
        EXPECT_EQ(slot.prepared->supply, 0);
        EXPECT_EQ(slot.prepared->oversampling, 0);
        EXPECT_EQ(slot.prepared->model.processing_rate(), 48000.0f);
    }
}

}  // namespace
}  // namespace kesmor::plugin

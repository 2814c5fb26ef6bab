#pragma once
// The background job behind a preamp model change: for one rebuild request it builds one
// ready-to-run model per channel, off the processing threads, and leaves each in its channel's
// hand-over slot. What it takes out of a slot (a model no channel took, or a channel's previous
// model) is released here too, outside the locks, so no processing thread ever frees a model.

#include "kesmor/dsp/model_handover.hpp"

namespace kesmor::plugin {

struct ModelRebuildTask {
    // [background thread, one run at a time] Builds both models, exchanges them into slot 0
    // and then slot 1 (each under its own blocking lock, never both), releases what came out.
    // A model that cannot be built leaves the slots as they were; nothing is reported.
    static void run(dsp::RebuildSlots& slots, const dsp::ModelRebuildRequest& request) noexcept;
};

}  // namespace kesmor::plugin

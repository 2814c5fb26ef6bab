#include "kesmor/core/model_rebuild_task.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace kesmor::plugin {

void ModelRebuildTask::run(dsp::RebuildSlots& slots, const dsp::ModelRebuildRequest& request) noexcept {
    std::unique_ptr<dsp::PreparedPreamp> model_a, model_b;
    try {
        // built the same way twice: two identical, independent models
        model_a = dsp::PreparedPreamp::build(request);
        model_b = dsp::PreparedPreamp::build(request);
    } catch (...) {
        return;  // the channels ask again, and fall back to an in-place rebuild
    }
    {
        std::lock_guard lock(slots.slots[0].mutex);
        std::swap(slots.slots[0].prepared, model_a);
    }
    {
        std::lock_guard lock(slots.slots[1].mutex);
        std::swap(slots.slots[1].prepared, model_b);
    }
    model_a.reset();  // what came out of slot 0, then slot 1, released outside the locks
    model_b.reset();
}

}  // namespace kesmor::plugin

/*
 * Turns block settings into a preamp construction record, where only level, supply and capsule
 * vary, and builds from a request a complete model ready for the hand-over slot.
 */
#include "kesmor/dsp/model_handover.hpp"

#include "kesmor/dsp/oversampling.hpp"

namespace kesmor::dsp {

preamp::PreampConfig preamp_config_from(const BlockSettings& s) noexcept {
    preamp::PreampConfig c;
    c.stage_supply_voltage = 13.0;
    c.stage_level = static_cast<double>(s.preamp_level);
    c.supply_index = s.supply_index;
    c.bypass_flag = false;
    c.position = 2.0f;
    c.angle = 0.0f;
    c.reference_sound_level = 104.0f;
    c.curve_weight = 1.0f;
    c.imbalance = 0.03f;
    c.capsule_index = s.capsule_index;
    c.first_reserved_flag = false;
    c.second_reserved_flag = false;
    return c;
}

std::unique_ptr<PreparedPreamp> PreparedPreamp::build(const ModelRebuildRequest& request) {
    const float fs = request.sample_rate;
    const auto choice = static_cast<OversamplingChoice>(request.oversampling);
    // The choice alone does not fix the rate; the host's rate class also selects the stage.
    const float rate = preamp_processing_rate(stage_index(rate_class(fs), choice), fs);
    preamp::Preamp model(request.config, fs);
    model.set_processing_rate(rate);
    // Positional initialisation: the three trailing bytes must keep the struct's member order,
    // since a swap would still compile.
    return std::unique_ptr<PreparedPreamp>(
        new PreparedPreamp{std::move(model), fs, false, request.supply, request.capsule, request.oversampling});
}

}  // namespace kesmor::dsp

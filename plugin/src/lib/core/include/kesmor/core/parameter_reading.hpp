#pragma once
// The parameter set as the channel takes it: every value read once into the DSP's plain record,
// so that the DSP libraries know nothing of the parameter set.

#include "kesmor/dsp/block_settings.hpp"
#include "kesmor/params/plugin_params.hpp"

namespace kesmor::plugin {

// Reads every value of a parameter set once (the audio side does it once per block).
dsp::ParameterValues read_parameter_values(const PluginParams& params);

}  // namespace kesmor::plugin

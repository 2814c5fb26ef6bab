/*
 * Copies the parameters through typed getters into one plain record, which process then uses for
 * the whole block, so both channels work from the same values even if the host or editor writes
 * meanwhile.
 */
#include "kesmor/core/parameter_reading.hpp"

namespace kesmor::plugin {

dsp::ParameterValues read_parameter_values(const PluginParams& p) {
    dsp::ParameterValues v;
    v.input = p.get_f32(ParamId::Input);
    v.caps = static_cast<int>(p.get_index(ParamId::Caps));
    v.feed = static_cast<int>(p.get_index(ParamId::Feed));
    v.trim = p.get_f32(ParamId::Trim);
    v.micgain = p.get_f32(ParamId::MicGain);
    v.thr = p.get_f32(ParamId::Thr);
    v.ratio = p.get_f32(ParamId::Ratio);
    v.time = p.get_f32(ParamId::Time);
    v.gain = p.get_f32(ParamId::Gain);
    v.mix = p.get_f32(ParamId::Mix);
    v.opto = static_cast<int>(p.get_index(ParamId::Opto));
    v.ref = p.get_f32(ParamId::Ref);
    v.fb = p.get_bool(ParamId::Fb);
    v.ext = p.get_bool(ParamId::Ext);
    // Kept as a plain integer here; oversampling_from_param turns it into the choice later.
    v.os = p.get_i32(ParamId::Os);
    v.link = p.get_bool(ParamId::Link);
    v.lmem = p.get_bool(ParamId::Lmem);
    v.power = p.get_bool(ParamId::Power);
    return v;
}

}  // namespace kesmor::plugin

// The parameter set read into the channel's plain record: defaults agree, and every kind of
// value (option index, float, integer, on/off) arrives where the mapping looks for it.

#include <gtest/gtest.h>

#include <cmath>

#include "kesmor/core/parameter_reading.hpp"

namespace kesmor::plugin {
namespace {

TEST(ParameterReading, ReadsTheParameterSet) {
    PluginParams params;
    EXPECT_TRUE(dsp::BlockSettings::eq(dsp::BlockSettings::from_values(read_parameter_values(params)),
                                       dsp::BlockSettings::from_values(dsp::ParameterValues{})));
    params.set_index(ParamId::Caps, 9);
    params.set_index(ParamId::Feed, 0);
    params.set_f32(ParamId::Ratio, 0.0f);
    params.set_i32(ParamId::Os, 2);
    params.set_bool(ParamId::Power, false);
    const dsp::ParameterValues v = read_parameter_values(params);
    EXPECT_EQ(v.caps, 9);
    EXPECT_EQ(v.feed, 0);
    EXPECT_EQ(v.os, 2);
    EXPECT_FALSE(v.power);
    const dsp::BlockSettings s = dsp::BlockSettings::from_values(read_parameter_values(params));
    EXPECT_EQ(s.compressor.ratio_law, 2.0);
    EXPECT_EQ(s.output_level, std::pow(10.0f, 25.9f / 20.0f));
}

}  // namespace
}  // namespace kesmor::plugin

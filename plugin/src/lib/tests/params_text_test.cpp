// Text forms, parsers and the normalized mapping of the parameter set.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "kesmor/params/plugin_params.hpp"
#include "kesmor/testing/alloc_counter.hpp"

namespace kesmor::plugin {
namespace {

// Checks the parameter table, the text conversions and the normalized mapping against values
// worked out by hand. The conversion tests walk a table of cases through one free function that
// takes a ParamId and a number or text and no parameter object; the ParamSet tests go through a
// PluginParams object, whose setters store what its getters return. Each direction has its own
// table because the two are not exact inverses: writing text rounds or snaps, reading text clamps.
// No object is shared between tests, so their order does not matter.
TEST(ParamTable, IdsKindsAndDefaultsInTableOrder) {
    const char* ids[] = {"input", "caps", "feed", "trim", "micgain", "thr", "ratio", "time", "gain",
                         "mix",   "opto", "ref",  "fb",   "ext",     "os",  "link",  "lmem", "power"};
    // The list above holds 18 ids and the loop is bounded by kParamCount, so a new parameter needs
    // its id in that list at the same position as in the table.
    for (std::size_t i = 0; i < kParamCount; ++i) {
        EXPECT_EQ(param_index(kParamDescriptors[i].param), i);
        EXPECT_EQ(kParamDescriptors[i].id, ids[i]);
        EXPECT_EQ(param_from_id(ids[i]), kParamDescriptors[i].param);
    }
    // Ids match in exact case: "input" is found above, "Input" is not.
    EXPECT_EQ(param_from_id("Input"), std::nullopt);
    // The option count sets the divisor of the normalized mapping: 10 options make 9 steps, so
    // index 7 is sent as 7/9.
    EXPECT_EQ(descriptor(ParamId::Caps).options.size(), 10u);
    EXPECT_EQ(descriptor(ParamId::Feed).options.size(), 7u);
    EXPECT_EQ(descriptor(ParamId::Opto).options.size(), 8u);
    EXPECT_EQ(option_index(ParamId::Caps, "rla204"), 7u);
    EXPECT_EQ(option_index(ParamId::Caps, "RLA204"), std::nullopt);
    // A float parameter has no options, so a text lookup on it gives nothing instead of an index.
    EXPECT_EQ(option_index(ParamId::Input, "t1"), std::nullopt);

    const PluginParams params;
    EXPECT_EQ(params.get_f32(ParamId::Input), 4.0f);
    EXPECT_EQ(params.get_index(ParamId::Caps), 5u);  // fe56001
    EXPECT_EQ(params.get_index(ParamId::Feed), 4u);  // v60
    EXPECT_EQ(params.get_index(ParamId::Opto), 0u);  // vtl5c3
    EXPECT_EQ(params.get_f32(ParamId::Mix), 0.785f);
    // Os holds a step, not a factor: 0 is written "OFF", 1 is "2x" and 2 is "4x".
    EXPECT_EQ(params.get_i32(ParamId::Os), 1);
    EXPECT_TRUE(params.get_bool(ParamId::Fb));
    EXPECT_FALSE(params.get_bool(ParamId::Ext));
    EXPECT_TRUE(params.get_bool(ParamId::Power));
    EXPECT_EQ(params.editor_state->size(), (EditorDimensions{1304, 398}));
}

TEST(ParamText, DefaultTextOfEveryParameter) {
    const PluginParams params;
    // A parameter is covered here only through its own row, so a new one needs a row as well as
    // its id in the test above.
    const std::pair<ParamId, const char*> cases[] = {
        {ParamId::Input, "4.0 dB"},
        {ParamId::Caps, "4 FE 560 01"},
        {ParamId::Feed, "60 V / 40 mA"},
        {ParamId::Trim, "0.50"},
        {ParamId::MicGain, "15.0 dB"},
        {ParamId::Thr, "5.0"},
        {ParamId::Ratio, "6.5"},
        {ParamId::Time, "3.0"},
        {ParamId::Gain, "2.0"},
        {ParamId::Mix, "79 %"},  // 0.785 x 100 is 78.5 in f32; halves are written away from zero
        {ParamId::Opto, "VTL5C3"},
        {ParamId::Ref, "16.0 dBu"},
        {ParamId::Fb, "On"},
        {ParamId::Ext, "Off"},
        {ParamId::Os, "2x"},
        {ParamId::Link, "On"},
        {ParamId::Lmem, "On"},
        {ParamId::Power, "On"},
    };
    for (const auto& [id, text] : cases) EXPECT_EQ(params.text(id), text) << descriptor(id).id;
}

TEST(ParamText, ValueToText) {
    struct Case {
        ParamId id;
        // One float carries every kind of value: the index for enumerated parameters, the step for
        // Os, 0 or 1 for on/off and a fraction for Mix.
        float plain;
        bool with_unit;
        const char* text;
    };
    // Ref is snapped to its step before it is written: 16.3 / 0.5 is 32.6, which rounds to 33 and
    // gives 16.5, while 16.2 / 0.5 is 32.4, which gives 32 and 16.0. Without the unit the space
    // before it goes too, so 4 is "4.0" and not "4.0 ".
    const Case cases[] = {
        {ParamId::Os, 0.0f, true, "OFF"},
        {ParamId::Os, 2.0f, true, "4x"},
        {ParamId::Ref, 16.0f, true, "16.0 dBu"},
        {ParamId::Ref, 16.3f, true, "16.5 dBu"},  // snapped to the 0.5 step
        {ParamId::Ref, 16.2f, true, "16.0 dBu"},
        {ParamId::Trim, 0.5f, true, "0.50"},
        {ParamId::Trim, 0.126f, true, "0.13"},
        {ParamId::Input, -0.04f, true, "0.0 dB"},  // rounds to zero: no minus sign
        {ParamId::Input, -12.34f, true, "-12.3 dB"},
        {ParamId::Input, 4.0f, false, "4.0"},
        {ParamId::MicGain, 39.96f, true, "40.0 dB"},
        {ParamId::Mix, 0.0f, true, "0 %"},
        {ParamId::Mix, 1.0f, true, "100 %"},
        {ParamId::Mix, 0.5f, false, "50"},
        {ParamId::Caps, 0.0f, true, "T1"},
        {ParamId::Feed, 0.0f, true, "5.1 V / 560 \xCE\xA9"},
        {ParamId::Opto, 7.0f, true, "LT 2001"},
        {ParamId::Fb, 0.0f, true, "Off"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value_to_text(c.id, c.plain, c.with_unit), c.text) << descriptor(c.id).id << " " << c.plain;
    }
}

TEST(ParamText, TextToValue) {
    struct Case {
        ParamId id;
        const char* text;
        // Nothing means the text was refused; a readable number outside the range gives the
        // nearest end instead.
        std::optional<float> plain;
    };
    // For Os the number left after the x's must be an offered factor: "4xxx" leaves 4, which is
    // step 2, "x" leaves nothing and "8x" names a factor that does not exist. For floats one unit
    // is removed together with its space, so "4 dB dB" and "4dB" both fail. "1e400" is too large
    // for a float but still counts as a number and ends at 24, whereas "inf" is refused.
    const Case cases[] = {
        // oversampling: off / factor with any number of x, any case
        {ParamId::Os, "2X", 1.0f},
        {ParamId::Os, "4x", 2.0f},
        {ParamId::Os, "8x", std::nullopt},
        {ParamId::Os, "oFf", 0.0f},
        {ParamId::Os, "1", 0.0f},
        {ParamId::Os, "1x", 0.0f},
        {ParamId::Os, "2", 1.0f},
        {ParamId::Os, "4xxx", 2.0f},
        {ParamId::Os, " 4 ", 2.0f},
        {ParamId::Os, "x", std::nullopt},
        {ParamId::Os, "3", std::nullopt},
        // mix: trailing % and spaces, divided by 100, clamped
        {ParamId::Mix, "79 %", 0.79f},
        {ParamId::Mix, "79", 0.79f},
        {ParamId::Mix, "79% %", 0.79f},
        {ParamId::Mix, "150", 1.0f},
        {ParamId::Mix, "-5 %", 0.0f},
        {ParamId::Mix, "abc", std::nullopt},
        // on/off: true or on in any case, everything else off
        {ParamId::Fb, "Yes", 0.0f},
        {ParamId::Fb, "ON", 1.0f},
        {ParamId::Fb, "True", 1.0f},
        {ParamId::Fb, "", 0.0f},
        // enumerated: display names only, exactly
        {ParamId::Caps, "t1", std::nullopt},
        {ParamId::Caps, "T1", 0.0f},
        {ParamId::Caps, "  RLA 204\t", 7.0f},
        {ParamId::Caps, "rla 204", std::nullopt},
        {ParamId::Feed, "5.1 V / 560 \xCE\xA9", 0.0f},
        {ParamId::Opto, "NSL-32SR3", 3.0f},
        // floats: the unit is optional, the value is clamped, unreadable text gives nothing
        {ParamId::Input, "4.0 dB", 4.0f},
        {ParamId::Input, "-3.5", -3.5f},
        {ParamId::Input, "+2", 2.0f},
        {ParamId::Input, "100 dB", 24.0f},
        {ParamId::Input, "4 dB dB", std::nullopt},
        {ParamId::Input, "4dB", std::nullopt},
        {ParamId::Input, "loud", std::nullopt},
        {ParamId::Input, "inf", std::nullopt},
        {ParamId::Input, "", std::nullopt},
        {ParamId::Input, "1e400", 24.0f},
        {ParamId::Ref, "16.2 dBu", 16.2f},  // the step only shapes the text
        {ParamId::Trim, "0.9", 0.6f},
        {ParamId::Thr,
         "\xC2\xA0"
         "7.5 ",
         7.5f},  // Unicode white space is trimmed too
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_to_value(c.id, c.text), c.plain) << descriptor(c.id).id << " '" << c.text << "'";
    }
}

TEST(ParamNormalized, NormalizedToPlain) {
    struct Case {
        ParamId id;
        float normalized;
        float plain;
    };
    // The linear case is min + normalized x (max - min): Input at 0.5 is -24 + 0.5 x 48 = 0, and
    // Trim at 0.5 is 0.5 x 0.6 = 0.3.
    const Case cases[] = {
        // integer and enumerated: halves away from zero (0.25 x 2 = 0.5 -> 1; 0.75 x 2 = 1.5 -> 2)
        {ParamId::Os, 0.25f, 1.0f},
        {ParamId::Os, 0.2499f, 0.0f},
        {ParamId::Os, 0.75f, 2.0f},
        {ParamId::Os, -1.0f, 0.0f},
        {ParamId::Os, 3.0f, 2.0f},
        {ParamId::Feed, 0.25f, 2.0f},  // 0.25 x 6 = 1.5
        {ParamId::Caps, 0.5f, 5.0f},   // 0.5 x 9 = 4.5
        // on/off: on exactly above one half
        {ParamId::Fb, 0.5f, 0.0f},
        {ParamId::Fb, 0.5001f, 1.0f},
        // float: linear, clamped
        {ParamId::Input, 0.5f, 0.0f},
        {ParamId::Input, 1.5f, 24.0f},
        {ParamId::Input, -0.5f, -24.0f},
        {ParamId::Trim, 0.5f, 0.3f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalized_to_plain(c.id, c.normalized), c.plain) << descriptor(c.id).id << " " << c.normalized;
    }
}

TEST(ParamNormalized, PlainToNormalized) {
    struct Case {
        ParamId id;
        float plain;
        float normalized;
    };
    // This direction truncates where normalized_to_plain rounds: Os 1.9 becomes 1 and then 1/2,
    // although the other way 1.5 becomes 2. Input 4 is (4 + 24) / 48; the quotient is written in
    // f32 so that the exact comparison holds.
    const Case cases[] = {
        {ParamId::Input, 4.0f, 28.0f / 48.0f},
        {ParamId::Input, 30.0f, 1.0f},
        {ParamId::Mix, 0.785f, 0.785f},
        {ParamId::Os, 1.0f, 0.5f},
        {ParamId::Os, 1.9f, 0.5f},  // truncated toward zero
        {ParamId::Caps, 12.0f, 1.0f},
        {ParamId::Caps, -3.0f, 0.0f},
        {ParamId::Opto, 7.0f, 1.0f},
        {ParamId::Fb, 0.3f, 0.3f},  // on/off takes the value itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_to_normalized(c.id, c.plain), c.normalized) << descriptor(c.id).id << " " << c.plain;
    }
}

TEST(ParamSet, SettersClampRoundAndKeepTheValueWhole) {
    PluginParams params;
    params.set_normalized(ParamId::Os, 0.25f);
    EXPECT_EQ(params.get_i32(ParamId::Os), 1);
    params.set_normalized(ParamId::Fb, 0.3f);
    EXPECT_FALSE(params.get_bool(ParamId::Fb));
    // The setter stores the decided state and not the number it was given: 0.3 reads back as 0,
    // although plain_to_normalized passes 0.3 through for the same parameter.
    EXPECT_EQ(params.normalized(ParamId::Fb), 0.0f);
    // set_plain rounds here, while plain_to_normalized would truncate the same 6.5 to 6.
    params.set_plain(ParamId::Caps, 6.5f);  // halves away from zero
    EXPECT_EQ(params.get_index(ParamId::Caps), 7u);
    params.set_index(ParamId::Opto, 99);
    EXPECT_EQ(params.get_index(ParamId::Opto), 7u);
    params.set_f32(ParamId::Trim, 0.9f);
    EXPECT_EQ(params.get_f32(ParamId::Trim), 0.6f);
    // NaN has no place in the range and is ignored. The 0.6 left by the step above differs from
    // the default 0.5, so a reset to the default would be noticed.
    params.set_f32(ParamId::Trim, std::nanf(""));
    EXPECT_EQ(params.get_f32(ParamId::Trim), 0.6f);
    params.set_i32(ParamId::Os, -4);
    EXPECT_EQ(params.get_i32(ParamId::Os), 0);
    EXPECT_EQ(params.default_normalized(ParamId::Input), 28.0f / 48.0f);
}

TEST(ParamSet, BlockReadsDoNotAllocate) {
    const PluginParams params;
    // Created after the parameter object, so that whatever building that object allocates comes
    // before the counter.
    kesmor::testing::AllocationCounter counter;
    float sum = 0.0f;
    for (const auto& d : kParamDescriptors) sum += params.plain(d.param);
    sum += params.get_f32(ParamId::Gain) + static_cast<float>(params.get_index(ParamId::Caps));
    EXPECT_EQ(counter.count(), 0u);
    // Using the sum also keeps the reads from being optimized away. With the defaults it is well
    // above zero.
    EXPECT_GT(sum, 0.0f);
}

TEST(EditorSizeRequest, RequestIsTakenOnceAndLeavesTheSize) {
    EditorSize size;
    EXPECT_EQ(size.take_requested_size(), std::nullopt);
    // A request is kept apart from the size itself: it waits until take_requested_size hands it
    // out once, and the size changes only through set_size.
    size.request_size(1043, 324);
    EXPECT_EQ(size.size(), (EditorDimensions{1304, 398}));
    EXPECT_EQ(size.take_requested_size(), (EditorDimensions{1043, 324}));
    EXPECT_EQ(size.take_requested_size(), std::nullopt);
    size.set_size({1043, 324});
    // The JSON holds the size as width, then height, and follows set_size, not the request.
    EXPECT_EQ(size.to_json(), "{\"size\":[1043,324]}");
}

}  // namespace
}  // namespace kesmor::plugin

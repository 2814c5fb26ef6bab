// The preset file reader and its checks, one case per accepted or refused form.
#include <gtest/gtest.h>

#include "kesmor/presets/preset_library.hpp"
#include "presets_test_support.hpp"

namespace kesmor::plugin {
namespace {

using testing::preset_text;

// Feeds preset texts held in memory to PresetLibrary::parse and checks either the fields of the
// Preset it returns or the message of the refusal. Two layouts are accepted, an object with named
// fields and an array with seven positions, and both end in the same Preset. Refusals come in two
// stages: first the text must decode into a record, with messages that begin "damaged preset: ",
// then tag, plug-in and version are checked in that order. The tests share only kId, a std::string
// so that it can be joined to literals with +, and can run in any order.
const std::string kId(kPresetPluginId);

TEST(PresetReader, ReadsTheObjectForm) {
    // One text covers several liberties at once: white space before and after the record, fields
    // in any order, and an unknown field, "extra", whose nested value is skipped.
    const auto preset = PresetLibrary::parse(
        "\r\n\t {\"note\":\"n\\u00e9\",\"extra\":[1,{\"deep\":null}],\"format\":\"vek-preset\",\"format_version\":1,"
        "\"plugin\":\"" +
        kId +
        "\",\"name\":\"Lead \\\"A\\\"\",\"category\":\"Keys\","
        "\"params\":{\"mix\":{\"f32\":0.25},\"os\":{\"i32\":-2},\"fb\":{\"bool\":false},\"caps\":{\"string\":\"t1\"},"
        "\"mix\":{\"f32\":4}}} \n");
    ASSERT_TRUE(preset.ok()) << preset.error();
    const Preset& p = preset.value();
    EXPECT_EQ(p.format, "vek-preset");
    EXPECT_EQ(p.format_version, 1u);
    EXPECT_EQ(p.plugin, kId);
    EXPECT_EQ(p.name, "Lead \"A\"");
    EXPECT_EQ(p.category, "Keys");
    // The input holds the JSON escape for U+00E9, which must come out as its two UTF-8 bytes, C3
    // A9.
    EXPECT_EQ(p.note, "n\xC3\xA9");
    // Five entries were written, but "mix" appears twice, so four remain. A repeated id inside
    // params is accepted, whereas a repeated field of the record itself is refused.
    ASSERT_EQ(p.params.size(), 4u);
    EXPECT_EQ(p.params.at("mix"), StoredParamValue::f32(4.0f));  // the later of two equal ids
    EXPECT_EQ(p.params.at("os"), StoredParamValue::i32(-2));
    EXPECT_EQ(p.params.at("fb"), StoredParamValue::boolean(false));
    EXPECT_EQ(p.params.at("caps"), StoredParamValue::text("t1"));
}

TEST(PresetReader, ReadsTheSevenElementArray) {
    // Elements carry no names here, so position alone decides: format, version, plug-in, name,
    // category, note, params. Version 0 is accepted as well as 1.
    const auto preset =
        PresetLibrary::parse("[\"vek-preset\",0,\"" + kId + "\",\"N\",\"C\",\"note\",{\"ratio\":{\"f32\":6.5}}]");
    ASSERT_TRUE(preset.ok()) << preset.error();
    EXPECT_EQ(preset.value().format_version, 0u);
    EXPECT_EQ(preset.value().name, "N");
    EXPECT_EQ(preset.value().category, "C");
    EXPECT_EQ(preset.value().note, "note");
    EXPECT_EQ(preset.value().params.at("ratio"), StoredParamValue::f32(6.5f));
}

TEST(PresetReader, MessagesOfRefusedRecords) {
    // Left open after the name, so that each case adds its own params and closing brace. With only
    // "}" added, params is the one field reported as missing.
    const std::string head =
        "{\"format\":\"vek-preset\",\"format_version\":1,\"plugin\":\"" + kId + "\",\"name\":\"N\"";
    // Six elements without the closing bracket: adding "]" gives length 6 and adding ",{},1]"
    // gives 8, the two lengths on either side of the required 7.
    const std::string array_head = "[\"vek-preset\",1,\"" + kId + "\",\"N\",\"C\",\"\"";
    // Several inputs sit just past a limit: 2147483648 is one above the largest i32, 4294967296
    // one above the largest u32, and 1e39 exceeds the largest float, about 3.4e38, though a double
    // could hold it. The texts with a bad format_version also lack other fields, yet the version
    // is what gets reported, because a bad value stops the reading before missing fields are
    // looked for. Records meant to reach the tag, plug-in and version checks must therefore be
    // complete.
    const struct {
        std::string text;
        std::string message;  // the whole message, or its beginning for "damaged preset: "
    } cases[] = {
        {preset_text() + " {}", "damaged preset: trailing characters at line 1"},
        {"\xEF\xBB\xBF" + preset_text(), "damaged preset: expected value at line 1 column 1"},
        {head + "}", "damaged preset: missing field `params`"},
        {head + ",\"name\":\"M\",\"params\":{}}", "damaged preset: duplicate field `name`"},
        {head + ",\"params\":[]}", "damaged preset: invalid type: sequence, expected a map"},
        {head + ",\"params\":{\"mix\":{\"f32\":null}}}", "damaged preset: invalid type: null, expected f32"},
        {head + ",\"params\":{\"mix\":{\"f64\":1}}}", "damaged preset: unknown variant `f64`"},
        {head + ",\"params\":{\"mix\":{\"f32\":1,\"i32\":1}}}", "damaged preset: expected `}`"},
        {head + ",\"params\":{\"os\":{\"i32\":1.0}}}",
         "damaged preset: invalid type: floating point `1.0`, expected i32"},
        {head + ",\"params\":{\"os\":{\"i32\":2147483648}}}", "damaged preset: invalid value: integer `2147483648`"},
        {head + ",\"params\":{\"mix\":{\"f32\":1e39}}}", "damaged preset: number out of range"},
        {head + ",\"params\":{}", "damaged preset: EOF while parsing an object"},
        {array_head + "]", "damaged preset: invalid length 6, expected struct Preset with 7 elements"},
        {array_head + ",{},1]", "damaged preset: invalid length 8, expected struct Preset with 7 elements"},
        {"\"vek-preset\"", "damaged preset: invalid type: string, expected struct Preset"},
        {"", "damaged preset: EOF while parsing a value"},
        {"{\"format\":\"vek-preset\",\"format_version\":-1}",
         "damaged preset: invalid value: integer `-1`, expected u32"},
        {"{\"format\":\"vek-preset\",\"format_version\":4294967296}",
         "damaged preset: invalid value: integer `4294967296`"},
        {"{\"format\":\"vek-preset\",\"format_version\":1.5}", "damaged preset: invalid type: floating point `1.5`"},
        {"{\"format\":\"vek\xFF\"}", "damaged preset: invalid unicode code point"},
        {"{\"format\":\"\\ud800\"}", "damaged preset: lone leading surrogate"},
        {"{\"format\":\"a\nb\"}", "damaged preset: control character"},
        {"{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}", "damaged preset: recursion limit exceeded"},
        {"{\"format\":\"vek-preset \",\"format_version\":1,\"plugin\":\"" + kId + "\",\"name\":\"N\",\"params\":{}}",
         "this is not a VEK preset"},
        {"{\"format\":\"vek-preset\",\"format_version\":1,\"plugin\":\"org.other\",\"name\":\"N\",\"params\":{}}",
         "this preset belongs to another plugin (org.other)"},
        {"{\"format\":\"vek-preset\",\"format_version\":1,\"plugin\":\"" + kId + "x\",\"name\":\"N\",\"params\":{}}",
         "this preset belongs to another plugin (" + kId + "x)"},
        {"{\"format\":\"vek-preset\",\"format_version\":2,\"plugin\":\"" + kId + "\",\"name\":\"N\",\"params\":{}}",
         "this preset is from a newer version of the plugin"},
        // the tag is checked before the plug-in, the plug-in before the version
        {"{\"format\":\"x\",\"format_version\":9,\"plugin\":\"y\",\"name\":\"N\",\"params\":{}}",
         "this is not a VEK preset"},
        {"{\"format\":\"vek-preset\",\"format_version\":9,\"plugin\":\"y\",\"name\":\"N\",\"params\":{}}",
         "this preset belongs to another plugin (y)"},
    };
    for (const auto& c : cases) {
        const auto preset = PresetLibrary::parse(c.text);
        // error() is read next, so an accepted text has to stop here; ASSERT leaves the whole
        // test, and the cases after it do not run.
        ASSERT_FALSE(preset.ok()) << c.text;
        EXPECT_EQ(preset.error().substr(0, c.message.size()), c.message) << c.text << "\n -> " << preset.error();
    }
}

TEST(PresetReader, OptionalFieldsAndNumberForms) {
    const auto preset = PresetLibrary::parse(
        "{\"format\":\"vek-preset\",\"format_version\":4294967295,\"plugin\":\"" + kId +
        "\",\"name\":\"N\","
        "\"params\":{\"a\":{\"f32\":-0.0},\"b\":{\"f32\":1e-50},\"c\":{\"f32\":0.785},\"d\":{\"i32\":-2147483648}}}");
    // u32 max is still a valid integer; the version check refuses it afterwards
    ASSERT_FALSE(preset.ok());
    EXPECT_EQ(preset.error(), "this preset is from a newer version of the plugin");

    // The same params as in the refused record above, so the version is the only difference
    // between the two results.
    const auto accepted = PresetLibrary::parse(
        "{\"format\":\"vek-preset\",\"format_version\":1,\"plugin\":\"" + kId +
        "\",\"name\":\"N\","
        "\"params\":{\"a\":{\"f32\":-0.0},\"b\":{\"f32\":1e-50},\"c\":{\"f32\":0.785},\"d\":{\"i32\":-2147483648}}}");
    ASSERT_TRUE(accepted.ok()) << accepted.error();
    const Preset& p = accepted.value();
    EXPECT_EQ(p.category, "");  // absent category and note read as empty texts
    EXPECT_EQ(p.note, "");
    EXPECT_EQ(p.params.at("b"), StoredParamValue::f32(0.0f));  // below the smallest float: zero
    // 0.785 has no exact binary form, so the value read must round to the same float as the
    // compiler's literal.
    EXPECT_EQ(p.params.at("c"), StoredParamValue::f32(0.785f));
    // Written as a subtraction because 2147483648 does not fit an int: the literal would take a
    // wider type before the minus sign is applied.
    EXPECT_EQ(p.params.at("d"), StoredParamValue::i32(-2147483647 - 1));
}

}  // namespace
}  // namespace kesmor::plugin

// The factory preset, the merge of a preset into a state snapshot and the gestures that apply it.
#include <gtest/gtest.h>

#include <cmath>

#include "kesmor/presets/preset_library.hpp"
#include "presets_test_support.hpp"

namespace kesmor::plugin {
namespace {

using testing::RecordingSetter;
using Event = RecordingSetter::Event;

// The defaults of the parameter table, written out by hand.
const std::map<std::string, StoredParamValue> kDefaults = {
    {"input", StoredParamValue::f32(4.0f)},     {"caps", StoredParamValue::text("fe56001")},
    {"feed", StoredParamValue::text("v60")},    {"trim", StoredParamValue::f32(0.5f)},
    {"micgain", StoredParamValue::f32(15.0f)},  {"thr", StoredParamValue::f32(5.0f)},
    {"ratio", StoredParamValue::f32(6.5f)},     {"time", StoredParamValue::f32(3.0f)},
    {"gain", StoredParamValue::f32(2.0f)},      {"mix", StoredParamValue::f32(0.785f)},
    {"opto", StoredParamValue::text("vtl5c3")}, {"ref", StoredParamValue::f32(16.0f)},
    {"fb", StoredParamValue::boolean(true)},    {"ext", StoredParamValue::boolean(false)},
    {"os", StoredParamValue::i32(1)},           {"link", StoredParamValue::boolean(true)},
    {"lmem", StoredParamValue::boolean(true)},  {"power", StoredParamValue::boolean(true)},
};

// Builds the presets that the tests below feed through merge and apply. It starts from the factory
// preset so that format, version and plugin id stay those of an acceptable record, and replaces
// only the name and the values. An id left out of the map is not kept at its current value: the
// merge fills it with the default, unless it is one of the excluded ids.
Preset preset_with(std::map<std::string, StoredParamValue> params) {
    Preset preset = PresetLibrary::factory_preset();
    preset.name = "P";
    preset.params = std::move(params);
    return preset;
}

// select a preset the way the preset bar does: snapshot, merge, apply
void select(const Preset& preset, PluginParams& live, RecordingSetter& setter) {
    // The snapshot has to be taken before the merge, because os, ext and power are carried over
    // from it and not from the preset.
    const HostState merged = PresetLibrary::merge_into_state(preset, setter.current_state());
    PresetLibrary::apply_values(live, setter, merged.params);
}

TEST(PresetFactory, InitRecordAndDefaults) {
    // The default values cover the whole table, including the three ids that the factory preset
    // leaves out below.
    EXPECT_EQ(PresetLibrary::default_values(), kDefaults);

    const Preset init = PresetLibrary::factory_preset();
    EXPECT_EQ(init.format, "vek-preset");
    EXPECT_EQ(init.format_version, 1u);
    EXPECT_EQ(init.plugin, kPresetPluginId);
    EXPECT_EQ(init.name, "Init");
    EXPECT_EQ(init.category, "Init");
    EXPECT_EQ(init.note, "Factory setting.");
    auto expected = kDefaults;
    for (const char* id : {"os", "ext", "power"}) expected.erase(id);
    EXPECT_EQ(init.params, expected);

    const auto list = PresetLibrary::factory_list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Init");
    EXPECT_EQ(list[0].category, "Init");
    EXPECT_EQ(list[0].preset, init);
    // With neither a path nor the user flag, the factory entry can be told from one read out of a
    // file.
    EXPECT_FALSE(list[0].path);
    EXPECT_FALSE(list[0].user_flag);

    for (const char* id : {"os", "ext", "power"}) EXPECT_TRUE(is_excluded_from_presets(id));
    // Near misses in case, trailing space and length show that the whole id has to match.
    for (const char* id : {"Os", "os ", "powe", "mix"}) EXPECT_FALSE(is_excluded_from_presets(id));
}

TEST(PresetApply, InitKeepsOsExtAndPower) {
    PluginParams live;
    // Each value set here differs from its default, so a parameter that is kept can be told from
    // one that is reset: os, ext and power must survive, while caps, mix and link must go back.
    live.set_i32(ParamId::Os, 2);
    live.set_bool(ParamId::Ext, true);
    live.set_bool(ParamId::Power, false);
    live.set_index(ParamId::Caps, 0);
    live.set_f32(ParamId::Mix, 0.2f);
    live.set_bool(ParamId::Link, false);
    RecordingSetter setter(live);

    const HostState current = setter.current_state();
    const HostState merged = PresetLibrary::merge_into_state(PresetLibrary::factory_preset(), current);
    // The merge replaces parameter values only; the version and the other fields of the snapshot
    // pass through as they were.
    EXPECT_EQ(merged.version, current.version);
    EXPECT_EQ(merged.fields, current.fields);
    auto expected = kDefaults;
    expected["os"] = StoredParamValue::i32(2);
    expected["ext"] = StoredParamValue::boolean(true);
    expected["power"] = StoredParamValue::boolean(false);
    EXPECT_EQ(merged.params, expected);

    PresetLibrary::apply_values(live, setter, merged.params);
    // one begin/set/end per changed parameter, in table order (caps, mix, link);
    // caps 5 of 0 ... 9 is 5/9, mix 0.785 of 0 ... 1 is 0.785 (both in f32)
    const std::vector<Event> events = {
        {'b', ParamId::Caps, 0.0},           {'s', ParamId::Caps, double(5.0f / 9.0f)},
        {'e', ParamId::Caps, 0.0},           {'b', ParamId::Mix, 0.0},
        {'s', ParamId::Mix, double(0.785f)}, {'e', ParamId::Mix, 0.0},
        {'b', ParamId::Link, 0.0},           {'s', ParamId::Link, 1.0},
        {'e', ParamId::Link, 0.0},
    };
    // Begin and end events carry 0.0 as their value, so only the 's' entries hold a number that
    // matters. os, ext and power do not appear because their merged values equal the live ones.
    EXPECT_EQ(setter.events, events);
    EXPECT_EQ(live.get_i32(ParamId::Os), 2);
    EXPECT_TRUE(live.get_bool(ParamId::Ext));
    EXPECT_FALSE(live.get_bool(ParamId::Power));
    // The setter writes through to the live parameters as well as recording, so a new snapshot
    // must equal the merged values.
    EXPECT_EQ(HostState::snapshot(live).params, expected);

    // Events accumulate in the setter, so those of the first pass are dropped before the second
    // one is checked.
    setter.events.clear();
    select(PresetLibrary::factory_preset(), live, setter);  // again, after the changes took effect
    EXPECT_TRUE(setter.events.empty());
}

TEST(PresetApply, MissingParametersReturnToTheirDefaults) {
    PluginParams live;
    live.set_f32(ParamId::Input, -6.0f);
    live.set_f32(ParamId::Mix, 0.9f);
    RecordingSetter setter(live);
    // Input is absent from the preset and goes from -6 back to 4, mix takes the preset's 0.5, and
    // the unknown id passes through the merge and apply without a gesture.
    select(preset_with({{"mix", StoredParamValue::f32(0.5f)}, {"nothere", StoredParamValue::f32(1.0f)}}), live, setter);
    EXPECT_EQ(setter.changed(), (std::vector<ParamId>{ParamId::Input, ParamId::Mix}));
    EXPECT_EQ(live.get_f32(ParamId::Input), 4.0f);
    EXPECT_EQ(live.get_f32(ParamId::Mix), 0.5f);
}

TEST(PresetApply, ExcludedIdsInAPresetChangeNothing) {
    PluginParams live;
    RecordingSetter setter(live);
    // Each value is the opposite of, or differs from, the default the live object holds (os 1, ext
    // off, power on), so one that got through would show up as an event. The parameters the preset
    // lacks are already at their defaults.
    select(preset_with({{"os", StoredParamValue::i32(0)},
                        {"ext", StoredParamValue::boolean(true)},
                        {"power", StoredParamValue::boolean(false)}}),
           live, setter);
    EXPECT_TRUE(setter.events.empty());
}

TEST(PresetApply, TargetsOfStoredValues) {
    // Each row: a preset value for one parameter and the normalized value sent, worked out from
    // the ranges: (x - min) / (max - min), truncation toward zero for the integer and options.
    const struct {
        // The rows go straight to apply_values without a merge, so the conversion of a single
        // stored value is seen on its own. For input, false is sent as normalized 0, which is -24
        // dB and not 0 dB, while the integer 12 is a plain value: (12 + 24) / 48 = 0.75. For feed,
        // 1e30 fits no integer type and has to be limited to the last option before it can serve
        // as an index.
        const char* id;
        ParamId param;
        StoredParamValue value;
        // Having no gesture covers two situations: a value that cannot be used for the parameter,
        // and one that is already set.
        std::optional<double> sent;  // none: no gesture
    } cases[] = {
        {"caps", ParamId::Caps, StoredParamValue::text("rla204"), double(7.0f / 9.0f)},
        {"trim", ParamId::Trim, StoredParamValue::f32(0.9f), 1.0},  // above 0 ... 0.6: clamped
        {"trim", ParamId::Trim, StoredParamValue::f32(-1.0f), 0.0},
        {"fb", ParamId::Fb, StoredParamValue::f32(0.3f), double(0.3f)},  // taken as the normalized value
        {"fb", ParamId::Fb, StoredParamValue::boolean(false), 0.0},
        {"input", ParamId::Input, StoredParamValue::i32(12), double(36.0f / 48.0f)},
        {"input", ParamId::Input, StoredParamValue::boolean(false), 0.0},           // a bool is used directly
        {"input", ParamId::Input, StoredParamValue::text("t1"), std::nullopt},      // text for a float
        {"feed", ParamId::Feed, StoredParamValue::f32(2.9f), double(2.0f / 6.0f)},  // truncated to 2
        {"feed", ParamId::Feed, StoredParamValue::f32(-3.5f), 0.0},
        {"feed", ParamId::Feed, StoredParamValue::i32(100), 1.0},
        {"feed", ParamId::Feed, StoredParamValue::f32(1e30f), 1.0},
        {"opto", ParamId::Opto, StoredParamValue::text("VTL5C1"), std::nullopt},  // ids are exact
        {"opto", ParamId::Opto, StoredParamValue::text("vtl5c1"), double(1.0f / 7.0f)},
        {"ref", ParamId::Ref, StoredParamValue::f32(16.0f), std::nullopt},  // already the value
    };
    for (const auto& c : cases) {
        // A new object for each row keeps every starting value at its default; otherwise the
        // result of one row could turn a later one into no change.
        PluginParams live;
        RecordingSetter setter(live);
        PresetLibrary::apply_values(live, setter, {{c.id, c.value}});
        if (!c.sent) {
            EXPECT_TRUE(setter.events.empty()) << c.id;
            continue;
        }
        const std::vector<Event> events = {{'b', c.param, 0.0}, {'s', c.param, *c.sent}, {'e', c.param, 0.0}};
        EXPECT_EQ(setter.events, events) << c.id;
    }
}

TEST(PresetApply, UnmatchedOptionTextKeepsTheCurrentOption) {
    PluginParams live;
    live.set_index(ParamId::Caps, 2);  // not the default
    RecordingSetter setter(live);
    // The option id is "rla204", so this text matches none. The merge does not check it and passes
    // it on; only apply_values looks it up and, finding nothing, leaves caps alone. A fallback to
    // the default would show as index 5 instead of 2.
    const Preset preset = preset_with({{"caps", StoredParamValue::text("RLA204")}});
    const HostState merged = PresetLibrary::merge_into_state(preset, setter.current_state());
    EXPECT_EQ(merged.params.at("caps"), StoredParamValue::text("RLA204"));  // in place of the default
    PresetLibrary::apply_values(live, setter, merged.params);
    for (const auto id : setter.changed()) EXPECT_NE(id, ParamId::Caps);
    EXPECT_EQ(live.get_index(ParamId::Caps), 2u);
}

TEST(PresetApply, ChangesBelowTheToleranceSendNothing) {
    // mix maps 0 ... 1 onto itself, so the normalized difference is the plain one
    const float target = 0.5f;
    // Between 0.5 and 1 neighbouring floats are 2^-24 apart, so the two start values lie one and
    // three such steps above the target. The first must count as equal and the second as a change,
    // which places the tolerance between them.
    const float one_ulp = std::nextafter(target, 1.0f);                            // 5.96e-8 away
    const float three_ulps = std::nextafter(std::nextafter(one_ulp, 1.0f), 1.0f);  // 1.79e-7 away
    for (const auto& [current, expect_gesture] : {std::pair{one_ulp, false}, std::pair{three_ulps, true}}) {
        PluginParams live;
        live.set_f32(ParamId::Mix, current);
        RecordingSetter setter(live);
        PresetLibrary::apply_values(live, setter, {{"mix", StoredParamValue::f32(target)}});
        EXPECT_EQ(!setter.events.empty(), expect_gesture) << current;
    }
}

}  // namespace
}  // namespace kesmor::plugin

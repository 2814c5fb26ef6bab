// The host-state record: its compact JSON, the restore rules and the editor-state field.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kesmor/params/host_state.hpp"

namespace kesmor::plugin {
namespace {

// The record of a fresh set, written out by hand from the defaults table: parameter ids in byte
// order, floats as their shortest text, the editor size as its own JSON text.
constexpr const char* kFreshRecord =
    R"({"version":"0.23.4","params":{)"
    R"("caps":{"string":"fe56001"},"ext":{"bool":false},"fb":{"bool":true},"feed":{"string":"v60"},)"
    R"("gain":{"f32":2},"input":{"f32":4},"link":{"bool":true},"lmem":{"bool":true},)"
    R"("micgain":{"f32":15},"mix":{"f32":0.785},"opto":{"string":"vtl5c3"},"os":{"i32":1},)"
    R"("power":{"bool":true},"ratio":{"f32":6.5},"ref":{"f32":16},"thr":{"f32":5},"time":{"f32":3},)"
    R"("trim":{"f32":0.5}},)"
    R"("fields":{"editor-state":"{\"size\":[1304,398]}"}})";

// Compares the whole text, so a changed default, key order, number format or added space fails
// here.
TEST(HostStateRecord, FreshSetByteForByte) {
    const PluginParams params;
    EXPECT_EQ(HostState::snapshot(params).to_json(), kFreshRecord);
}

TEST(HostStateRecord, ShortestFloatText) {
    EXPECT_EQ(json_f32_text(0.1f), "0.1");
    EXPECT_EQ(json_f32_text(0.79f), "0.79");
    EXPECT_EQ(json_f32_text(-12.3f), "-12.3");
    EXPECT_EQ(json_f32_text(1e-5f), "1e-05");
    EXPECT_EQ(json_f32_text(std::nanf("")), "null");
    EXPECT_EQ(json_f32_text(INFINITY), "null");
    EXPECT_EQ(json_quote("a\"b\\c\n\x01\xCE\xA9"), "\"a\\\"b\\\\c\\n\\u0001\xCE\xA9\"");
}

TEST(HostStateRestore, RoundTripThroughText) {
    PluginParams source;
    // Input, Mix, Fb, Ext, Os, Power and Trim move away from their defaults here, so a value lost
    // on the way would show in the fresh target.
    source.set_f32(ParamId::Input, -7.3f);
    source.set_index(ParamId::Caps, 7);
    source.set_index(ParamId::Feed, 0);
    source.set_f32(ParamId::Mix, 0.1f);
    source.set_index(ParamId::Opto, 3);
    source.set_bool(ParamId::Fb, false);
    source.set_bool(ParamId::Ext, true);
    source.set_i32(ParamId::Os, 2);
    source.set_bool(ParamId::Power, false);
    source.set_f32(ParamId::Trim, 0.123456f);
    source.editor_state->set_size({1043, 324});
    const std::string text = HostState::snapshot(source).to_json();

    const auto read = HostState::from_json(text);
    ASSERT_TRUE(read.ok()) << read.error();
    // Checks the parsed record by itself, before restoring, so a reading error can be told from a
    // restoring error.
    EXPECT_EQ(read.value(), HostState::snapshot(source));
    PluginParams target;
    read.value().restore_into(target);
    // Exact comparison over the whole descriptor table, including parameters the test did not
    // touch. Floats have to survive the text without rounding, such as 0.123456f for Trim.
    for (const auto& d : kParamDescriptors) EXPECT_EQ(target.plain(d.param), source.plain(d.param)) << d.id;
    EXPECT_EQ(target.editor_state->size(), (EditorDimensions{1043, 324}));
    // Saving the restored set again must not drift from the first text.
    EXPECT_EQ(HostState::snapshot(target).to_json(), text);
}

TEST(HostStateRestore, SkipsUnknownIdsMismatchedKindsAndUnknownOptions) {
    PluginParams params;
    // Not the default, so that keeping the current capsule can be told apart from falling back to
    // the default one.
    params.set_index(ParamId::Caps, 2);
    const auto read =
        HostState::from_json(R"({"version":"9.9","params":{)"
                             R"("bogus":{"f32":1},)"            // not a parameter
                             R"("caps":{"string":"FE56001"},)"  // no such option id: capsule stays at 2
                             R"("feed":{"i32":6},)"             // an option index is accepted for enumerated parameters
                             R"("opto":{"i32":42},)"            // ... and clamped to the list
                             R"("input":{"i32":3},)"            // kind mismatches are skipped
                             R"("fb":{"f32":0},)"
                             R"("os":{"f32":2},)"
                             R"("link":{"string":"Off"},)"
                             R"("mix":{"f32":0.25},)"  // the rest applies
                             R"("ext":{"bool":true},)"
                             R"("ratio":{"f32":3},)"
                             R"("trim":{"f32":null},)"  // non-finite: kept
                             R"("ref":{"f32":99})"      // clamped into 4 ... 24
                             R"(},"fields":{"other":"x"}})");
    // Entries that do not fit the parameter list are no reason to refuse the record. The reader
    // only checks its form; restore_into decides entry by entry what applies, and the foreign
    // version does not matter.
    ASSERT_TRUE(read.ok()) << read.error();
    read.value().restore_into(params);

    EXPECT_EQ(params.get_index(ParamId::Caps), 2u);
    EXPECT_EQ(params.get_index(ParamId::Feed), 6u);
    // 42 is past the end of the list and lands on the last option, index 7.
    EXPECT_EQ(params.get_index(ParamId::Opto), 7u);
    // An integer is not converted for a float parameter: the 3 in the record is dropped and the
    // default 4 remains.
    EXPECT_EQ(params.get_f32(ParamId::Input), 4.0f);
    EXPECT_TRUE(params.get_bool(ParamId::Fb));
    EXPECT_EQ(params.get_i32(ParamId::Os), 1);
    EXPECT_TRUE(params.get_bool(ParamId::Link));
    EXPECT_EQ(params.get_f32(ParamId::Mix), 0.25f);
    EXPECT_TRUE(params.get_bool(ParamId::Ext));
    EXPECT_EQ(params.get_f32(ParamId::Ratio), 3.0f);
    EXPECT_EQ(params.get_f32(ParamId::Trim), 0.5f);
    // Out-of-range numbers are limited, not dropped: 99 becomes the upper end, 24.
    EXPECT_EQ(params.get_f32(ParamId::Ref), 24.0f);
    EXPECT_EQ(params.get_f32(ParamId::Gain), 2.0f);  // absent: unchanged
    // The record has no editor-state field, and the unknown one is ignored, so the size stays at
    // its default.
    EXPECT_EQ(params.editor_state->size(), (EditorDimensions{1304, 398}));
}

// Only ids inside `params` may repeat. A repeated key at the top level of the record is refused,
// as the next test shows.
TEST(HostStateRestore, RepeatedParameterIdTakesTheLaterValue) {
    const auto read =
        HostState::from_json(R"({"version":"","params":{"mix":{"f32":0.1},"mix":{"f32":0.2}},"fields":{}})");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().params.at("mix"), StoredParamValue::f32(0.2f));
}

TEST(HostStateRestore, InvalidRecordsAreRefusedWhole) {
    // A stored value must be an object with exactly one known kind whose JSON type matches.
    // Integers must be whole and fit 32 bits: 2147483648 is one more than the largest allowed.
    const char* refused[] = {
        "",
        "not json",
        R"([1,2])",
        R"({"version":"0.23.4","fields":{}})",  // no params
        R"({"version":"0.23.4","params":{}})",  // no fields
        R"({"version":1,"params":{},"fields":{}})",
        R"({"version":"0.23.4","version":"0.23.4","params":{},"fields":{}})",
        R"({"version":"0.23.4","params":[],"fields":{}})",
        R"({"version":"0.23.4","params":{},"fields":{"editor-state":{"size":[1,2]}}})",  // field text must be a string
        R"({"version":"0.23.4","params":{},"params":{},"fields":{}})",
        R"({"version":"0.23.4","params":{"mix":{"f32":0.5,"i32":1}},"fields":{}})",
        R"({"version":"0.23.4","params":{"mix":{}},"fields":{}})",
        R"({"version":"0.23.4","params":{"mix":{"f64":0.5}},"fields":{}})",
        R"({"version":"0.23.4","params":{"mix":0.5},"fields":{}})",
        R"({"version":"0.23.4","params":{"mix":{"f32":"0.5"}},"fields":{}})",
        R"({"version":"0.23.4","params":{"os":{"i32":1.5}},"fields":{}})",
        R"({"version":"0.23.4","params":{"os":{"i32":2147483648}},"fields":{}})",
        R"({"version":"0.23.4","params":{"fb":{"bool":1}},"fields":{}})",
        R"({"version":"0.23.4","params":{"caps":{"string":7}},"fields":{}})",
        R"({"version":"0.23.4","params":{},"fields":{}} {})",  // text after the record
    };
    for (const char* text : refused) {
        const auto read = HostState::from_json(text);
        EXPECT_FALSE(read.ok()) << text;
        // The message exists only for a refused text, so it is not read when the check above has
        // already failed.
        if (!read.ok()) {
            EXPECT_FALSE(read.error().empty());
        }
    }
    // a refused record leaves the set as it was: restore only runs on an accepted one
    EXPECT_TRUE(HostState::from_json(R"( {"version":"","params":{},"fields":{},"extra":[null]} )").ok());
}

// The version may be left out and then reads as empty, whereas `params` and `fields` are required.
TEST(HostStateRestore, ARecordWithoutVersionIsRead) {
    const auto read = HostState::from_json(R"({"params":{"mix":{"f32":0.25}},"fields":{}})");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().version, "");
    PluginParams params;
    read.value().restore_into(params);
    EXPECT_EQ(params.get_f32(ParamId::Mix), 0.25f);
}

// Deep nesting, closed and left open, anywhere in a record or in its editor-state text: the
// reader refuses it with a message instead of running out of stack, and frees what it built.
std::string nested(std::size_t levels, bool closed) {
    // nested(2, true) gives "[[]]", and nested(2, false) gives "[[".
    std::string text(levels, '[');
    if (closed) text.append(levels, ']');
    return text;
}

TEST(HostStateRestore, DeepNestingIsRefused) {
    // Far beyond the limit of 128, and deep enough that a reader recursing once per level would be
    // likely to exhaust its stack.
    constexpr std::size_t kLevels = 300000;
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "left open");
        const std::string deep = nested(kLevels, closed);
        // Closes the enclosing object only in the closed variant. That text is then well-formed
        // JSON, and depth is what it is refused for.
        const std::string tail = closed ? "}" : "";
        // The deep part sits under an unknown key, in place of a parameter value, and as the whole
        // text, so skipped values have to be bounded as well.
        for (const std::string& text :
             {R"({"version":"0.23.4","params":{},"fields":{},"x":)" + deep + tail,
              R"({"version":"0.23.4","params":{"mix":)" + deep + (closed ? "}}" : ""), deep}) {
            const auto read = HostState::from_json(text);
            ASSERT_FALSE(read.ok());
            // Looks for the word in the message to make sure that depth was the reason, and not an
            // unclosed bracket or a wrong type.
            EXPECT_NE(read.error().find("nesting"), std::string::npos) << read.error();
        }
        EXPECT_EQ(EditorSize::parse(R"({"size":)" + deep + tail), std::nullopt);
        EXPECT_EQ(EditorSize::parse(deep), std::nullopt);
        PluginParams params;
        // Differs from the default size, so a refused field that reset the size would be noticed.
        params.editor_state->set_size({640, 200});
        params.read_fields({{"editor-state", R"({"size":[800,300],"x":)" + deep + tail}});
        EXPECT_EQ(params.editor_state->size(), (EditorDimensions{640, 200}));
    }
    // the bound itself: 128 levels are read, one more is refused
    EXPECT_TRUE(HostState::from_json(R"({"params":{},"fields":{},"x":)" + nested(127, true) + "}").ok());
    // The outer object counts as a level: 127 arrays inside it make 128 and are read, 128 arrays
    // make 129.
    EXPECT_FALSE(HostState::from_json(R"({"params":{},"fields":{},"x":)" + nested(128, true) + "}").ok());
}

TEST(EditorStateField, AcceptedAndIgnoredForms) {
    struct Case {
        const char* text;
        std::optional<EditorDimensions> size;
    };
    // An empty expected size means that the text is ignored. Numbers must be plain unsigned 32-bit
    // integers: 4294967295 is the largest that fits, 4294967296 is refused, and so is 1043.0
    // despite its whole value. Zero is accepted.
    const Case cases[] = {
        {R"({"size":[1043,324]})", EditorDimensions{1043, 324}},
        {R"({"zoom":{"a":[1,2]},"size":[1043,324],"zoom":true})", EditorDimensions{1043, 324}},  // other keys skipped
        {R"( [[1043,324]] )", EditorDimensions{1043, 324}},                                      // array form
        {R"([[1043,324],"more"])", EditorDimensions{1043, 324}},
        {R"({"size":[4294967295,0]})", EditorDimensions{4294967295u, 0}},
        {R"({"size":[1043]})", std::nullopt},  // one number
        {R"({"size":[1043,324,1]})", std::nullopt},
        {R"({"size":[1043,324],"size":[800,200]})", std::nullopt},  // second "size"
        {R"({"size":[1043,324]} x)", std::nullopt},                 // trailing text
        {R"({"size":[1043,324]}{})", std::nullopt},
        {R"({"width":1043})", std::nullopt},
        {R"([])", std::nullopt},
        {R"({"size":[1043.0,324]})", std::nullopt},
        {R"({"size":[-1,324]})", std::nullopt},
        {R"({"size":[4294967296,324]})", std::nullopt},
        {R"({"size":"1043x324"})", std::nullopt},
        {R"(1043)", std::nullopt},
        {R"({"size":[1043,324])", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditorSize::parse(c.text), c.size) << c.text;

        PluginParams params;
        params.editor_state->set_size({640, 200});
        // The second field holds a valid size under another name; if it were read by mistake, the
        // editor would end up at 1 × 1.
        params.read_fields({{"editor-state", c.text}, {"other", R"({"size":[1,1]})"}});
        // For ignored texts the size set beforehand has to remain.
        EXPECT_EQ(params.editor_state->size(), c.size.value_or(EditorDimensions{640, 200})) << c.text;
    }
}

TEST(EditorStateField, WrittenAsCompactSizeObject) {
    PluginParams params;
    // Compares the whole map, so an additional field would fail too. The text is unescaped here;
    // the backslashes in the full record come from quoting it as a JSON string.
    EXPECT_EQ(params.write_fields(), (std::map<std::string, std::string>{{"editor-state", R"({"size":[1304,398]})"}}));
}

}  // namespace
}  // namespace kesmor::plugin

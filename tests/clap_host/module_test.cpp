// The built KES-MOR.clap, loaded with dlopen and driven through its entry as a host drives it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "test_host.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizer builds replace the allocator, so the C library's own statistics would miss these
// blocks. The runtime's counter is asked instead, and is declared by hand here.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
static long heap_in_use() { return static_cast<long>(__sanitizer_get_current_allocated_bytes()); }
#else
#include <malloc.h>
// Large blocks are mapped directly and are not part of uordblks, so hblkhd is added to cover them.
// The result is signed, which lets a difference between two readings go below zero.
static long heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}
#endif

namespace kesmor::testhost {
namespace {

constexpr const char* kPluginId = "com.vek-plugin.kes-mor";

// Returns what the shell command wrote to standard output, read in chunks until the end. A pipe
// that cannot be opened gives an empty text and the exit status is dropped, so callers must judge
// by the text alone.
std::string run(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

// Loads the module for each test and keeps its plug-in factory at hand. Instances from make() are
// collected here, so a test can leave early through a failed assertion and they are still
// destroyed.
class Module : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = std::make_unique<LoadedModule>(KESMOR_CLAP_PATH);
        // Comparing with an empty text, and not just testing a flag, prints the loader's message
        // when the module does not load.
        ASSERT_EQ(module_->error, "");
        factory_ = static_cast<const clap_plugin_factory_t*>(module_->entry()->get_factory(CLAP_PLUGIN_FACTORY_ID));
        ASSERT_NE(factory_, nullptr);
    }

    // A created and initialised instance, destroyed by the fixture.
    const clap_plugin_t* make() {
        // An instance is added to the list only after init succeeded, so a null result means there
        // is nothing to use and callers check for it first.
        const clap_plugin_t* p = factory_->create_plugin(factory_, host_.record(), kPluginId);
        if (p == nullptr || !p->init(p)) return nullptr;
        plugins_.push_back(p);
        return p;
    }

    void TearDown() override {
        // The instances run code inside the module, so they have to go before module_ releases it.
        // TearDown comes before the members are destroyed, which gives that order.
        for (const clap_plugin_t* p : plugins_) p->destroy(p);
    }

    // Declared before the module and therefore destroyed after it, so the host record given to the
    // instances outlives them and the module.
    TestHost host_;
    std::unique_ptr<LoadedModule> module_;
    const clap_plugin_factory_t* factory_ = nullptr;
    std::vector<const clap_plugin_t*> plugins_;
};

TEST_F(Module, EntryAnswersExactlyTheTwoFactoryIds) {
    const clap_plugin_entry_t* entry = module_->entry();
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_EQ(entry->clap_version.minor, 2u);
    EXPECT_EQ(entry->clap_version.revision, 2u);
    // This extra init is paired with a deinit straight away. The lookups below must still answer,
    // so one deinit may not tear down what the fixture's own load relies on.
    EXPECT_TRUE(entry->init("/elsewhere"));  // every init answers true
    entry->deinit();
    const void* vst3 = entry->get_factory("clap.plugin-factory-info-as-vst3/0");
    EXPECT_NE(vst3, nullptr);
    // Asking twice must give the same pointer, as a host may keep the first answer.
    EXPECT_EQ(entry->get_factory("clap.plugin-factory-info-as-vst3/0"), vst3);
    // Near misses of the two ids: another version number, no version, one letter short, one digit
    // too many and the wrong case. A comparison by prefix or without regard to case would let some
    // of them through.
    for (const char* id :
         {"clap.plugin-factory-info-as-vst3/1", "clap.plugin-factory-info-as-vst3", "clap.plugin-factor",
          "clap.plugin-factory2", "CLAP.PLUGIN-FACTORY", "clap.preset-discovery-factory/2", ""})
        EXPECT_EQ(entry->get_factory(id), nullptr) << id;
    EXPECT_EQ(entry->get_factory(nullptr), nullptr);
}

TEST_F(Module, DescriptorAndVst3ClassRecord) {
    EXPECT_EQ(factory_->get_plugin_count(factory_), 1u);
    EXPECT_EQ(factory_->get_plugin_descriptor(factory_, 1), nullptr);
    const clap_plugin_descriptor_t* d = factory_->get_plugin_descriptor(factory_, 0);
    ASSERT_NE(d, nullptr);
    // The descriptor is one lasting object, not a new one for each question.
    EXPECT_EQ(factory_->get_plugin_descriptor(factory_, 0), d);
    // the answers do not depend on the factory pointer handed in
    EXPECT_EQ(factory_->get_plugin_count(nullptr), 1u);
    EXPECT_EQ(factory_->get_plugin_descriptor(nullptr, 0), d);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    EXPECT_STREQ(d->id, kPluginId);
    EXPECT_STREQ(d->name, "KES-MOR");
    EXPECT_STREQ(d->vendor, "VEK Plugin");
    EXPECT_STREQ(d->url, "https://vek-plugin.example/kes-mor");
    EXPECT_EQ(d->manual_url, nullptr);
    EXPECT_EQ(d->support_url, nullptr);
    EXPECT_STREQ(d->version, "0.23.4");
    EXPECT_STREQ(d->description, "Carbon mic preamp + tube opto compressor");
    // The list ends with a null pointer, so the entry after the last feature is checked as well: a
    // missing end would send a host past the array.
    ASSERT_NE(d->features, nullptr);
    EXPECT_STREQ(d->features[0], "audio-effect");
    EXPECT_STREQ(d->features[1], "stereo");
    EXPECT_STREQ(d->features[2], "compressor");
    EXPECT_EQ(d->features[3], nullptr);

    const auto* vst3 = static_cast<const clap_plugin_factory_as_vst3_t*>(
        module_->entry()->get_factory("clap.plugin-factory-info-as-vst3/0"));
    ASSERT_NE(vst3, nullptr);
    EXPECT_STREQ(vst3->vendor, "VEK Plugin");
    EXPECT_STREQ(vst3->vendor_url, "https://vek-plugin.example/kes-mor");
    EXPECT_STREQ(vst3->email_contact, "support@vek-plugin.example");
    const clap_plugin_info_as_vst3_t* info = vst3->get_vst3_info(vst3, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(vst3->get_vst3_info(vst3, 0), info);
    EXPECT_EQ(vst3->get_vst3_info(vst3, 1), nullptr);
    // As with the plug-in factory, the record does not depend on the factory pointer.
    EXPECT_EQ(vst3->get_vst3_info(nullptr, 0), info);
    EXPECT_STREQ(info->vendor, "VEK Plugin");
    EXPECT_STREQ(info->features, "Fx|Dynamics");
    // "VEKPluginKES-MOR" with "VEKP" reversed, "lu" and "gi" swapped, "nKES-MOR" kept
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(*info->component_id), 16), "PKEVulignKES-MOR");
}

TEST_F(Module, CreatePluginMatchesTheIdExactly) {
    // One letter short, one letter long, all upper case and empty: each differs from the id in a
    // way that a loose comparison could miss.
    for (const char* id : {"com.vek-plugin.kes-mo", "com.vek-plugin.kes-morx", "COM.VEK-PLUGIN.KES-MOR", ""})
        EXPECT_EQ(factory_->create_plugin(factory_, host_.record(), id), nullptr) << id;
    EXPECT_EQ(factory_->create_plugin(factory_, host_.record(), nullptr), nullptr);
    const clap_plugin_t* p = make();
    ASSERT_NE(p, nullptr);
    // The instance points at the factory's own descriptor and not at a copy.
    EXPECT_EQ(p->desc, factory_->get_plugin_descriptor(factory_, 0));
}

TEST_F(Module, AnswersItsExtensionsAndNoOthers) {
    const clap_plugin_t* p = make();
    ASSERT_NE(p, nullptr);
    // A suffix such as /2 is part of the id, so it has to match along with the name.
    for (const char* id : {"clap.audio-ports", "clap.audio-ports-config", "clap.gui", "clap.latency", "clap.params",
                           "clap.remote-controls/2", "clap.render", "clap.state", "clap.tail"})
        EXPECT_NE(p->get_extension(p, id), nullptr) << id;
    // Some of these are real extensions that the plug-in does not offer, others are an offered id
    // with one character more or less. The draft spelling of the remote controls is refused too,
    // although the final one is answered.
    for (const char* id : {"clap.note-ports", "clap.preset-load", "clap.voice-info", "clap.audio-ports-config-info/1",
                           "clap.params.", "clap.param", "clap.remote-controls.draft/2", "clap.state-context/2", ""})
        EXPECT_EQ(p->get_extension(p, id), nullptr) << id;
    EXPECT_EQ(p->get_extension(p, nullptr), nullptr);
}

TEST_F(Module, PortsAndLayout) {
    const clap_plugin_t* p = make();
    ASSERT_NE(p, nullptr);
    const auto* ports = extension<clap_plugin_audio_ports_t>(p, CLAP_EXT_AUDIO_PORTS);
    ASSERT_EQ(ports->count(p, true), 2u);
    ASSERT_EQ(ports->count(p, false), 1u);
    // What a host should read for one port. Index counts separately for inputs and outputs, so the
    // main input and the main output both have index 0.
    struct Expected {
        bool input;
        std::uint32_t index;
        const char* name;
        bool main;
    };
    for (const Expected& e : {Expected{true, 0, "Input", true}, Expected{true, 1, "Sidechain", false},
                              Expected{false, 0, "Output", true}}) {
        clap_audio_port_info_t info{};
        ASSERT_TRUE(ports->get(p, e.index, e.input, &info));
        EXPECT_STREQ(info.name, e.name);
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, "stereo");
        // Only the first port of each direction may carry the main flag. On the sidechain it would
        // present a second main input to the host.
        EXPECT_EQ((info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0, e.main) << e.name;
        // Without this flag a host has to supply 32-bit buffers.
        EXPECT_EQ(info.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS, 0u);
    }
    clap_audio_port_info_t info{};
    // The first index past the end in each direction: inputs are 0 and 1, the output is 0.
    EXPECT_FALSE(ports->get(p, 2, true, &info));
    EXPECT_FALSE(ports->get(p, 1, false, &info));

    const auto* configs = extension<clap_plugin_audio_ports_config_t>(p, CLAP_EXT_AUDIO_PORTS_CONFIG);
    ASSERT_EQ(configs->count(p), 1u);
    clap_audio_ports_config_t config{};
    ASSERT_TRUE(configs->get(p, 0, &config));
    EXPECT_STREQ(config.name, "Stereo with sidechain");
    EXPECT_EQ(config.input_port_count, 2u);
    EXPECT_EQ(config.output_port_count, 1u);
    EXPECT_TRUE(config.has_main_input && config.has_main_output);
    EXPECT_EQ(config.main_input_channel_count, 2u);
    EXPECT_EQ(config.main_output_channel_count, 2u);
    EXPECT_FALSE(configs->get(p, 1, &config));
    // The sole configuration is selected by its own id, not by its index.
    EXPECT_TRUE(configs->select(p, config.id));

    const auto* remote = extension<clap_plugin_remote_controls_t>(p, CLAP_EXT_REMOTE_CONTROLS);
    ASSERT_EQ(remote->count(p), 3u);  // 18 parameters, eight to a page
    clap_remote_controls_page_t page{};
    ASSERT_TRUE(remote->get(p, 2, &page));
    // Page 2 starts at 2 * 8 = 16 and has only two parameters left, 16 and 17. The slots after
    // them must hold the invalid id, or the host would show controls for parameters that do not
    // exist.
    EXPECT_EQ(page.param_ids[0], 16u);
    EXPECT_EQ(page.param_ids[1], 17u);
    EXPECT_EQ(page.param_ids[2], CLAP_INVALID_ID);
    EXPECT_FALSE(remote->get(p, 3, &page));
    EXPECT_EQ(extension<clap_plugin_tail_t>(p, CLAP_EXT_TAIL)->get(p), 0u);
}

TEST_F(Module, AllEighteenParametersRoundTripThroughText) {
    const clap_plugin_t* p = make();
    ASSERT_NE(p, nullptr);
    const auto* params = extension<clap_plugin_params_t>(p, CLAP_EXT_PARAMS);
    ASSERT_EQ(params->count(p), 18u);
    // names, ranges and default texts from the parameter table
    struct Row {
        const char* name;
        double min, max, def;
        const char* text;
        bool stepped;
        bool is_enum;
    };
    // The position in this table is the parameter's id: the loop passes i as both index and id.
    // Rows therefore cannot be reordered or inserted without changing what hosts have stored as
    // automation.
    const Row rows[18] = {
        {"INPUT", -24, 24, 4.0, "4.0 dB", false, false},
        {"Capsule", 0, 9, 5, "4 FE 560 01", true, true},
        {"Feed", 0, 6, 4, "60 V / 40 mA", true, true},
        {"TRIM", 0, 0.6, 0.5, "0.50", false, false},
        {"MIC GAIN", 0, 40, 15.0, "15.0 dB", false, false},
        {"THRESHOLD", 0, 10, 5.0, "5.0", false, false},
        {"RATIO", 0, 10, 6.5, "6.5", false, false},
        {"RELEASE", 0, 10, 3.0, "3.0", false, false},
        {"GAIN", 0, 10, 2.0, "2.0", false, false},
        {"MIX", 0, 1, 0.785, "79 %", false, false},
        {"Opto", 0, 7, 0, "VTL5C3", true, true},
        {"Reference 0 dBFS", 4, 24, 16.0, "16.0 dBu", false, false},
        {"Feedback sidechain", 0, 1, 1, "On", true, false},
        {"External sidechain", 0, 1, 0, "Off", true, false},
        {"Oversampling", 0, 2, 1, "2x", true, false},
        {"Stereo link", 0, 1, 1, "On", true, false},
        {"Light memory", 0, 1, 1, "On", true, false},
        {"POWER", 0, 1, 1, "On", true, false},
    };
    for (std::uint32_t i = 0; i < 18; ++i) {
        const Row& r = rows[i];
        clap_param_info_t info{};
        ASSERT_TRUE(params->get_info(p, i, &info));
        EXPECT_EQ(info.id, i);
        EXPECT_STREQ(info.name, r.name);
        EXPECT_STREQ(info.module, "");
        // Both sides are narrowed to float first, since a decimal such as 0.785 has different
        // values as float and as double and a comparison in double could fail on that alone.
        EXPECT_FLOAT_EQ(static_cast<float>(info.min_value), static_cast<float>(r.min)) << r.name;
        EXPECT_FLOAT_EQ(static_cast<float>(info.max_value), static_cast<float>(r.max)) << r.name;
        EXPECT_FLOAT_EQ(static_cast<float>(info.default_value), static_cast<float>(r.def)) << r.name;
        EXPECT_NE(info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        // None of the parameters is marked as the bypass, and that includes POWER.
        EXPECT_EQ(info.flags & (CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_READONLY), 0u);
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, r.stepped) << r.name;
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_ENUM) != 0, r.is_enum) << r.name;

        // No default is -1, so a call that returns true without writing the value is caught by the
        // comparison.
        double value = -1;
        ASSERT_TRUE(params->get_value(p, i, &value));
        EXPECT_FLOAT_EQ(static_cast<float>(value), static_cast<float>(r.def)) << r.name;
        char text[256];
        ASSERT_TRUE(params->value_to_text(p, i, value, text, sizeof(text)));
        EXPECT_STREQ(text, r.text);
        double parsed = -1;
        ASSERT_TRUE(params->text_to_value(p, i, text, &parsed)) << r.name;
        // The round trip is checked on the text and not on the number, because the text is
        // rounded: 0.785 is shown as 79 %, from which 0.785 cannot be recovered. What is parsed
        // must only print the same way again.
        char again[256];
        ASSERT_TRUE(params->value_to_text(p, i, parsed, again, sizeof(again)));
        EXPECT_STREQ(again, text);
    }
    clap_param_info_t info{};
    double value = 0;
    char small[4];
    EXPECT_FALSE(params->get_info(p, 18, &info));
    EXPECT_FALSE(params->get_value(p, 18, &value));
    // Oversampling has the steps 0 to 2, and this text names none of them.
    EXPECT_FALSE(params->text_to_value(p, 14, "8x", &value));
    EXPECT_TRUE(params->value_to_text(p, 1, 5, small, sizeof(small)));  // cut to the buffer, terminated
    // Four bytes hold three characters and the terminator, so "4 FE 560 01" is cut to "4 F" and
    // the call still succeeds.
    EXPECT_STREQ(small, "4 F");
}

TEST_F(Module, ActivationAtTheCommonRatesAndStereoProcessing) {
    struct Rate {
        double hz;
        std::uint32_t latency;
    };
    // Latency in samples for each rate. It does not grow in proportion: 44100 and 48000 share 50,
    // while 192000 has 201.
    const Rate rates[] = {{44100, 50}, {48000, 50}, {96000, 89}, {192000, 201}};
    for (const Rate& rate : rates) {
        for (bool sidechain : {false, true}) {
            // A new instance for each rate and each sidechain setting, so no filter or detector
            // state from an earlier case can hide a fault in starting up.
            const clap_plugin_t* p = make();
            ASSERT_NE(p, nullptr);
            ASSERT_TRUE(p->activate(p, rate.hz, 1, 256));
            EXPECT_EQ(extension<clap_plugin_latency_t>(p, CLAP_EXT_LATENCY)->get(p), rate.latency) << rate.hz;
            ASSERT_TRUE(p->start_processing(p));
            InputEvents in;
            OutputEvents out;
            // Several blocks in a row let state carried from one to the next take part, so a value
            // that runs away only after the first block can still show up.
            for (int block = 0; block < 4; ++block) {
                AudioBlock audio(256, sidechain);
                ASSERT_EQ(p->process(p, audio.process(in.list(), out.list())), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
                // One NaN or infinity in either channel ends the test.
                for (int c = 0; c < 2; ++c)
                    for (std::uint32_t i = 0; i < 256; ++i) ASSERT_TRUE(std::isfinite(audio.out[c][i]));
            }
            p->stop_processing(p);
            p->deactivate(p);
        }
    }
}

TEST_F(Module, CallsInTheWrongOrderFailCleanly) {
    // Created through the factory and not through make(), which would already have called init. It
    // is not in the fixture's list, so the test destroys it itself.
    const clap_plugin_t* raw = factory_->create_plugin(factory_, host_.record(), kPluginId);
    ASSERT_NE(raw, nullptr);
    EXPECT_FALSE(raw->activate(raw, 48000, 1, 64));  // before init
    ASSERT_TRUE(raw->init(raw));
    // A second init is refused, and the instance stays usable for the calls that follow.
    EXPECT_FALSE(raw->init(raw));
    EXPECT_FALSE(raw->start_processing(raw));
    AudioBlock audio(64, false);
    EXPECT_EQ(raw->process(raw, audio.process(nullptr, nullptr)), CLAP_PROCESS_ERROR);
    // A rate of zero and a maximum block of zero are both refused. The valid activation after them
    // must succeed, so a refused one may not leave the instance half active.
    EXPECT_FALSE(raw->activate(raw, 0.0, 1, 64));
    EXPECT_FALSE(raw->activate(raw, 48000, 1, 0));
    ASSERT_TRUE(raw->activate(raw, 48000, 1, 64));
    // Activating twice without a deactivate between is refused, and the first activation remains
    // in force.
    EXPECT_FALSE(raw->activate(raw, 48000, 1, 64));
    EXPECT_EQ(raw->process(raw, audio.process(nullptr, nullptr)), CLAP_PROCESS_ERROR);  // not started
    ASSERT_TRUE(raw->start_processing(raw));
    // Here the instance is processing, so the missing process data is the only reason left for the
    // error.
    EXPECT_EQ(raw->process(raw, nullptr), CLAP_PROCESS_ERROR);
    // The reverse of the way up: stop, deactivate, then destroy.
    raw->stop_processing(raw);
    raw->deactivate(raw);
    raw->destroy(raw);
}

TEST_F(Module, ParameterEventsInsideABlockAndStateRoundTrip) {
    const clap_plugin_t* p = make();
    ASSERT_NE(p, nullptr);
    const auto* params = extension<clap_plugin_params_t>(p, CLAP_EXT_PARAMS);
    const auto* state = extension<clap_plugin_state_t>(p, CLAP_EXT_STATE);

    OutStream fresh;
    ASSERT_TRUE(state->save(p, fresh.stream()));
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix. Together with the next check it pins the spelling and order of the saved text at
    // both ends.
    EXPECT_EQ(fresh.data.rfind(R"({"version":"0.23.4","params":{"caps":{"string":"fe56001"},"ext":{"bool":false},)", 0),
              0u)
        << fresh.data;
    // The editor state is JSON kept as text within JSON, which is why its quotes are escaped.
    EXPECT_NE(fresh.data.find(R"("trim":{"f32":0.5}},"fields":{"editor-state":"{\"size\":[1304,398]}"}})"),
              std::string::npos)
        << fresh.data;

    ASSERT_TRUE(p->activate(p, 48000, 1, 128));
    ASSERT_TRUE(p->start_processing(p));
    InputEvents in;
    in.param_value(10, 9, 0.3);  // mix
    in.transport(40);
    // The second half of a split block: transport at 40 cuts the 128 frames into 40 + 88, and this
    // event falls into the later piece.
    in.param_value(70, 1, 2.0);  // caps: n387
    OutputEvents out;
    AudioBlock audio(128, false);
    ASSERT_EQ(p->process(p, audio.process(in.list(), out.list())), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    double value = 0;
    ASSERT_TRUE(params->get_value(p, 9, &value));
    EXPECT_FLOAT_EQ(static_cast<float>(value), 0.3f);
    ASSERT_TRUE(params->get_value(p, 1, &value));
    EXPECT_EQ(value, 2.0);

    OutStream saved;
    ASSERT_TRUE(state->save(p, saved.stream()));
    // The choice is saved by name and not by its number 2, so a saved state does not depend on the
    // position in the list.
    EXPECT_NE(saved.data.find(R"("caps":{"string":"n387"})"), std::string::npos);

    // restore into an instance before its activation and into one that is processing
    for (bool active : {false, true}) {
        const clap_plugin_t* q = make();
        ASSERT_NE(q, nullptr);
        if (active) {
            ASSERT_TRUE(q->activate(q, 96000, 1, 128));
            ASSERT_TRUE(q->start_processing(q));
        }
        InStream source(saved.data);
        ASSERT_TRUE(extension<clap_plugin_state_t>(q, CLAP_EXT_STATE)->load(q, source.stream()));
        ASSERT_TRUE(extension<clap_plugin_params_t>(q, CLAP_EXT_PARAMS)->get_value(q, 9, &value));
        EXPECT_FLOAT_EQ(static_cast<float>(value), 0.3f);
        OutStream again;
        ASSERT_TRUE(extension<clap_plugin_state_t>(q, CLAP_EXT_STATE)->save(q, again.stream()));
        // Loading and saving again must give the same bytes, which covers every saved parameter at
        // once and not just the mix.
        EXPECT_EQ(again.data, saved.data);
        if (active) {
            AudioBlock after(128, true);
            // After a restore in the middle of processing, the next block must go through without
            // a new activation.
            EXPECT_EQ(q->process(q, after.process(nullptr, nullptr)), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
            q->stop_processing(q);
            q->deactivate(q);
        }
    }

    // a damaged state is refused and changes nothing
    InStream damaged(saved.data.substr(0, saved.data.size() / 2));
    EXPECT_FALSE(state->load(p, damaged.stream()));
    // This one is valid JSON but lacks "fields". Its mix of 0.9 must not get through: the value
    // read below is still 0.3, so the record is checked before any of it is applied.
    InStream no_fields(R"({"version":"0.23.4","params":{"mix":{"f32":0.9}}})");
    EXPECT_FALSE(state->load(p, no_fields.stream()));
    ASSERT_TRUE(params->get_value(p, 9, &value));
    EXPECT_FLOAT_EQ(static_cast<float>(value), 0.3f);
    p->stop_processing(p);
    p->deactivate(p);
}

// Hostile saved states: each is refused (or, inside the editor-state text, ignored) and the
// instance saves what it saved before.
std::string deep_nesting(bool closed) {
    constexpr std::size_t kLevels = 300000;  // far beyond any stack, ASan's or not
    std::string text(kLevels, '[');
    // Closed, the brackets balance and the text is well-formed, so only its depth is unusual. Left
    // open, the input ends at the deepest level.
    if (closed) text.append(kLevels, ']');
    return text;
}

TEST_F(Module, DeeplyNestedStatesChangeNothing) {
    const clap_plugin_t* p = make();
    ASSERT_NE(p, nullptr);
    const auto* state = extension<clap_plugin_state_t>(p, CLAP_EXT_STATE);
    // a record without "version" is read like any other
    InStream setup(R"({"params":{"mix":{"f32":0.3}},"fields":{"editor-state":"{\"size\":[1043,324]}"}})");
    ASSERT_TRUE(state->load(p, setup.stream()));
    OutStream before;
    ASSERT_TRUE(state->save(p, before.stream()));
    ASSERT_NE(before.data.find(R"("mix":{"f32":0.3})"), std::string::npos) << before.data;

    // A text to load and whether load() should answer true. The expected saved state is the same
    // in both cases.
    struct Case {
        std::string text;
        bool accepted;  // a damaged editor-state text is ignored, the rest of the record applies
    };
    for (const bool closed : {true, false}) {
        const std::string deep = deep_nesting(closed);
        const std::string end = closed ? "}" : "";
        // In the first two the nesting belongs to the record itself, under an unknown key and in
        // place of a parameter. In the last two it sits inside the editor-state text, so the
        // record's own parser sees only a long string and the depth matters when that text is
        // read.
        const Case cases[] = {
            {R"({"version":"0.23.4","params":{},"fields":{},"x":)" + deep + end, false},
            {R"({"version":"0.23.4","params":{"mix":)" + deep + (closed ? "}}" : ""), false},
            {R"({"version":"0.23.4","params":{},"fields":{"editor-state":"{\"size\":[800,300],\"x\":)" + deep + end +
                 R"("}})",
             true},
            {R"({"version":"0.23.4","params":{},"fields":{"editor-state":")" + deep + R"("}})", true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text.substr(0, 80) + (closed ? " ... closed" : " ... left open"));
            InStream source(c.text, 4096);
            EXPECT_EQ(state->load(p, source.stream()), c.accepted);
            OutStream after;
            ASSERT_TRUE(state->save(p, after.stream()));
            // This holds for the accepted records as well: their "params" is empty, so the mix
            // stays 0.3, and the [800,300] written ahead of the nesting must not be taken over
            // from a text that is ignored as a whole.
            EXPECT_EQ(after.data, before.data);
        }
    }
}

TEST_F(Module, AStreamThatReportsMoreThanAskedIsAReadError) {
    const clap_plugin_t* p = make();
    ASSERT_NE(p, nullptr);
    const auto* state = extension<clap_plugin_state_t>(p, CLAP_EXT_STATE);
    OutStream before;
    ASSERT_TRUE(state->save(p, before.stream()));
    // fills the buffer with a valid record and spaces, claims one byte more, then ends; reading
    // that byte goes past the buffer (an AddressSanitizer build reports it)
    struct Overreporting {
        std::string text = R"({"version":"0.23.4","params":{"mix":{"f32":0.1}},"fields":{}})";
        bool done = false;
        // A lambda without captures, as the stream needs a plain C function. It finds its state
        // through ctx, which holds the address of this object, so the object must not be copied or
        // moved.
        clap_istream_t stream{this, [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
                                  auto* self = static_cast<Overreporting*>(s->ctx);
                                  // The second read reports the end, so a reader that accepted the
                                  // first answer would finish normally and not loop.
                                  if (self->done) return 0;
                                  self->done = true;
                                  // Spaces after a JSON record are harmless, so the text in the
                                  // buffer is valid and the false count is the only thing to
                                  // refuse.
                                  std::memset(buffer, ' ', size);
                                  std::memcpy(buffer, self->text.data(),
                                              std::min<std::size_t>(size, self->text.size()));
                                  return static_cast<std::int64_t>(size) + 1;
                              }};
    } broken;
    EXPECT_FALSE(state->load(p, &broken.stream));
    OutStream after;
    ASSERT_TRUE(state->save(p, after.stream()));
    // The record carried a mix of 0.1; the same saved text as before shows that it was not
    // applied.
    EXPECT_EQ(after.data, before.data);
}

TEST_F(Module, ARestoredEditorSizeIsKeptWithinTheWindowBounds) {
    struct Case {
        const char* size;
        std::uint32_t width, height;  // the window's bounds are 200 x 100 to 16384 x 16384 pixels
    };
    // Width and height are limited separately, as in [150,20000]: 150 rises to 200 while 20000
    // falls to 16384. The first case is the largest 32-bit unsigned number in both places, where
    // arithmetic on the size could wrap around. The last lies inside the bounds and stays as it
    // is.
    const Case cases[] = {
        {"[4294967295,4294967295]", 16384, 16384},
        {"[100000,60000]", 16384, 16384},
        {"[0,0]", 200, 100},
        {"[150,20000]", 200, 16384},
        {"[1043,324]", 1043, 324},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Each case has its own instance, so a size restored earlier cannot be mistaken for this
        // one.
        const clap_plugin_t* p = make();
        ASSERT_NE(p, nullptr);
        const auto* state = extension<clap_plugin_state_t>(p, CLAP_EXT_STATE);
        const auto* gui = extension<clap_plugin_gui_t>(p, CLAP_EXT_GUI);
        ASSERT_NE(gui, nullptr);
        InStream source(std::string(R"({"version":"0.23.4","params":{},"fields":{"editor-state":"{\"size\":)") +
                        c.size + R"(}"}})");
        ASSERT_TRUE(state->load(p, source.stream()));
        ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
        std::uint32_t width = 0, height = 0;
        // Asked straight after create, so the size is the one the restored state gave and no
        // resize by the host has come between.
        ASSERT_TRUE(gui->get_size(p, &width, &height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        gui->destroy(p);
        OutStream saved;  // the size the window opens at is the one the next save keeps
        ASSERT_TRUE(state->save(p, saved.stream()));
        // Builds the pair as it stands in the saved text, for example [200,16384]. The brackets
        // keep a longer number from matching by accident.
        std::string kept = "[";
        kept += std::to_string(c.width);
        kept += ',';
        kept += std::to_string(c.height);
        kept += ']';
        EXPECT_NE(saved.data.find(kept), std::string::npos) << saved.data;
    }
}

TEST(ModuleFile, TheLastDeinitFreesWhatTheEntryBuilt) {
    // a private copy is a build of its own in this process, as the loader makes one for each
    // load of the module; it stays mapped, as builds do
    const auto copy = std::filesystem::temp_directory_path() / ("kesmor-entry-" + std::to_string(getpid()) + ".clap");
    std::filesystem::copy_file(KESMOR_CLAP_PATH, copy, std::filesystem::copy_options::overwrite_existing);
    // Each init to deinit on a thread of its own: the C library counts the blocks a thread keeps
    // for reuse as in use until the thread ends. The first one installs the logger for good
    // (and the thread's own keeping is settled by it).
    std::thread([&] {
        // The module is a local of the thread's function, so it is released before the thread ends
        // and join() returns. A failed assertion in here leaves only this function.
        LoadedModule first(copy.string());
        ASSERT_EQ(first.error, "");
    }).join();
    // Taken after the first thread has ended, so what the first load leaves for good is part of
    // the baseline and is not counted as a leak.
    const long before = heap_in_use();
    long built = 0;
    std::thread([&] {
        LoadedModule module(copy.string());
        ASSERT_EQ(module.error, "");
        const auto* factory =
            static_cast<const clap_plugin_factory_t*>(module.entry()->get_factory(CLAP_PLUGIN_FACTORY_ID));
        ASSERT_NE(factory, nullptr);
        // The descriptor and the VST3 record are both requested, so they exist when the heap is
        // measured.
        ASSERT_NE(factory->get_plugin_descriptor(factory, 0), nullptr);
        const auto* vst3 = static_cast<const clap_plugin_factory_as_vst3_t*>(
            module.entry()->get_factory(CLAP_PLUGIN_FACTORY_INFO_VST3));
        ASSERT_NE(vst3, nullptr);
        ASSERT_NE(vst3->get_vst3_info(vst3, 0), nullptr);
        // Measured while the module is still loaded. Without this figure the check after the join
        // could pass simply because nothing had ever been built.
        built = heap_in_use() - before;
    }).join();
    EXPECT_GT(built, 0);  // the descriptor and the VST3 records
    // At most the baseline, not exactly: other blocks may have been freed meanwhile.
    EXPECT_LE(heap_in_use(), before) << "the descriptor or the VST3 records outlived the last deinit";
    {
        // Its own scope releases this load before the file is removed.
        LoadedModule again(copy.string());  // and a later init builds them anew
        ASSERT_EQ(again.error, "");
        const auto* factory =
            static_cast<const clap_plugin_factory_t*>(again.entry()->get_factory(CLAP_PLUGIN_FACTORY_ID));
        const clap_plugin_descriptor_t* descriptor = factory->get_plugin_descriptor(factory, 0);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_STREQ(descriptor->id, kPluginId);
    }
    std::filesystem::remove(copy);
}

TEST(ModuleFile, ExportsOnlyTheEntryAndNeedsOnlyTheSystemLibraries) {
    const std::string path = KESMOR_CLAP_PATH;
    // The first three lines are headings. Column 7 is the section, where UND marks a symbol that
    // is imported, and column 8 is the name. What is left are the exports, and a second one would
    // add a line and fail the comparison.
    const std::string symbols = run("readelf --dyn-syms -W '" + path + "' | awk 'NR > 3 && $7 != \"UND\" {print $8}'");
    EXPECT_EQ(symbols, "clap_entry\n");
    // Takes the name between the brackets from each needed library. Sorting makes the result
    // independent of the order in which they were linked.
    const std::string list_needed =
        "readelf -d -W '" + path + "' | sed -n 's/.*Shared library: \\[\\(.*\\)\\]/\\1/p' | sort";
    // The editor adds the X11 and OpenGL client libraries; nothing else may be needed.
#if KESMOR_SANITIZED_BUILD
    // besides the sanitizer's runtimes, which bring the dynamic loader with them
    const std::string runtimes = run(list_needed + " | grep -E '^lib(a|t|ub)san[.]so[.][0-9]+$'");
    // A sanitized build must name at least one runtime. The filter below removes such names
    // silently, so it would not notice if there were none.
    EXPECT_NE(runtimes, "");
    EXPECT_EQ(run(list_needed + " | grep -v -E '^(lib(a|t|ub)san[.]so[.][0-9]+|ld-linux-x86-64[.]so[.]2)$'"),
              "libGL.so.1\nlibX11.so.6\nlibc.so.6\nlibm.so.6\n");
#else
    // The whole list is compared, so a new dependency fails the test just as a missing one does.
    EXPECT_EQ(run(list_needed), "ld-linux-x86-64.so.2\nlibGL.so.1\nlibX11.so.6\nlibc.so.6\nlibm.so.6\n");
#endif
}

TEST(ModuleFile, QtractorScannerListsThePlugin) {
    const std::string scanner = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan";
    // the test command installs qtractor; only an explicit opt-out lets its absence pass
    if (!std::filesystem::exists(scanner)) {
        // Only the exact value 1 permits skipping. Unset, empty or anything else ends in a
        // failure, so a missing scanner is not passed over unnoticed.
        const char* allow = std::getenv("KESMOR_ALLOW_MISSING_HOSTS");
        if (allow != nullptr && std::string_view(allow) == "1") GTEST_SKIP() << "qtractor is not installed";
        FAIL() << "qtractor's plug-in scanner is not installed: " << scanner;
    }
    // a sanitized plug-in loads into the scanner with its sanitizer's runtime preloaded
    const std::string preload = KESMOR_SANITIZED_BUILD ? std::string("LD_PRELOAD='") + KESMOR_SANITIZER_RUNTIME +
                                                             "' ASAN_OPTIONS=detect_leaks=0 "
                                                       : std::string();
    const std::string path = KESMOR_CLAP_PATH;
    // The scanner gets the module's path on its standard input. HOME is an empty temporary
    // directory, which keeps the user's own settings out of the result, and error output is
    // dropped so that only the listing is searched.
    const std::string listing =
        run("printf 'CLAP:%s\\n' '" + path + "' | HOME=$(mktemp -d) " + preload + scanner + " 2>/dev/null");
    EXPECT_NE(listing.find("CLAP|KES-MOR|2:2|0:0|18:0|"), std::string::npos) << listing;
    // The listing must also contain the path that was handed in, which ties the entry to this
    // build and not to an installed copy.
    EXPECT_NE(listing.find("|" + path + "|0|"), std::string::npos) << listing;
}

}  // namespace
}  // namespace kesmor::testhost

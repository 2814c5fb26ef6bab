// Our own VST3 host against the module built around the test entry: exports, factory,
// instance, buses, parameters, processing, gestures, latency, state, and unloading and
// reloading in one process.
#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "test_host.hpp"

namespace {

using namespace kesmor::vst3::testing;

// Hosts a VST3 module built around a test entry and checks how the layer between them answers a
// host. Most tests use ModuleHost: open loads the module and gets its factory, make creates and
// initializes one Instance, and close exits and unloads. The entry writes what it receives to a
// log file, which read_log reads back for comparison with what the host asked. Environment
// variables steer the entry and are set before open. An instance goes through initialize,
// setupProcessing, setActive and setProcessing before process, and is released before close.
constexpr v3::ParamID kGain = 10, kMode = 20, kSidechain = 30, kEcho = 40;

std::string log_path() { return std::string(KESMOR_TEST_LOG_DIR) + "/entry.log"; }

// Reads the file afresh on each call, so a later call sees lines added since. A missing file gives
// an empty list, which is also the state after SetUp.
std::vector<std::string> read_log() {
    std::ifstream in(log_path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // setenv lasts for the whole process, so every test starts by removing the old log and
        // clearing the variables an earlier test may have set.
        std::remove(log_path().c_str());
        setenv("KESMOR_TEST_ENTRY_LOG", log_path().c_str(), 1);
        unsetenv("KESMOR_TEST_ENTRY_REFUSE");
        unsetenv("KESMOR_TEST_ENTRY_GUI");
        unsetenv("KESMOR_TEST_ENTRY_GUI_RESIZE");
    }

    // Loads the module and opens its factory; the fixture closes both.
    v3::IPluginFactory3* open() {
        // module_ is stored before anything can fail, so after a null result TearDown still has
        // the module to unload.
        module_ = std::make_unique<Module>(KESMOR_TEST_MODULE);
        if (!module_->loaded() || !module_->module_entry(module_->handle)) return nullptr;
        v3::IPluginFactory* factory = module_->get_plugin_factory();
        if (factory == nullptr) return nullptr;
        void* f3 = nullptr;
        EXPECT_EQ(factory->queryInterface(v3::IPluginFactory3::iid.tuid(), &f3), v3::kResultOk);
        // queryInterface added a reference of its own, so the one from get_plugin_factory is given
        // back here and factory3_ holds the other.
        factory->release();
        factory3_ = static_cast<v3::IPluginFactory3*>(f3);
        return factory3_;
    }

    // Undoes open in reverse: the factory's code lives in the module, so its reference goes before
    // module_exit and the unloading. A test may call this itself; TearDown then finds both
    // pointers null and does nothing.
    void close() {
        if (factory3_ != nullptr) factory3_->release();
        factory3_ = nullptr;
        if (module_ != nullptr && module_->loaded()) {
            EXPECT_TRUE(module_->module_exit());
        }
        module_.reset();
    }

    void TearDown() override { close(); }

    // Needs a successful open(). Takes the factory's first class and returns a component that is
    // not yet initialized, with one reference for the caller to release.
    v3::IComponent* create() {
        v3::PClassInfo info{};
        EXPECT_EQ(factory3_->getClassInfo(0, &info), v3::kResultOk);
        void* obj = nullptr;
        EXPECT_EQ(factory3_->createInstance(info.cid, v3::IComponent::iid.tuid(), &obj), v3::kResultOk);
        return static_cast<v3::IComponent*>(obj);
    }

    // Null means the object does not have interface I. A successful query adds a reference, which
    // the caller has to release.
    template <typename I>
    static I* query(v3::FUnknown* object) {
        void* obj = nullptr;
        if (object->queryInterface(I::iid.tuid(), &obj) != v3::kResultOk) return nullptr;
        return static_cast<I*>(obj);
    }

    std::unique_ptr<Module> module_;
    v3::IPluginFactory3* factory3_ = nullptr;
};

// One instance, initialized, with its processor and controller sides.
struct Instance {
    // Three interfaces of one plug-in object, each pointer with a reference of its own, so
    // release() has to give back all three.
    v3::IComponent* component = nullptr;
    v3::IAudioProcessor* processor = nullptr;
    v3::IEditController* controller = nullptr;
    // The plug-in is given the addresses of host and handler. The destructor's body runs release()
    // first, so both still exist while the plug-in terminates.
    HostApplication host;
    RecordingHandler handler;

    // component doubles as the mark that references are still held: it becomes null at the end, so
    // an explicit release() followed by the destructor does the work once. Deactivation and
    // termination come first because they need a live object.
    void release() {
        if (component == nullptr) return;
        component->setActive(0);
        component->terminate();
        processor->release();
        controller->release();
        component->release();
        component = nullptr;
    }
    ~Instance() { release(); }

    // The setup has to come first, as setActive is refused without one. It announces 32-bit
    // samples and at most 512 frames a block. The first failing result is returned; setProcessing
    // is left to the caller.
    v3::tresult activate(double rate, v3::int32 mode = v3::kRealtime) {
        v3::ProcessSetup setup{mode, v3::kSample32, 512, rate};
        if (v3::tresult r = processor->setupProcessing(setup); r != v3::kResultOk) return r;
        return component->setActive(1);
    }
};

// Polls every 10 ms for 200 rounds, about two seconds, then asks once more so that a condition met
// during the last sleep still counts.
bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

}  // namespace

class ModuleHost : public ModuleTest {
protected:
    // Fills inst by reference because ASSERT macros need a function that returns void. The plug-in
    // receives addresses inside inst, so inst has to stay where it is until it is released.
    void make(Instance& inst) {
        inst.component = create();
        ASSERT_NE(inst.component, nullptr);
        ASSERT_EQ(inst.component->initialize(&inst.host), v3::kResultOk);
        inst.processor = query<v3::IAudioProcessor>(inst.component);
        inst.controller = query<v3::IEditController>(inst.component);
        ASSERT_NE(inst.processor, nullptr);
        ASSERT_NE(inst.controller, nullptr);
        ASSERT_EQ(inst.controller->setComponentHandler(&inst.handler), v3::kResultOk);
    }
};

TEST_F(ModuleHost, FactoryDescribesOneAudioEffectFromTheEntry) {
    ASSERT_NE(open(), nullptr);
    v3::PFactoryInfo info{};
    ASSERT_EQ(factory3_->getFactoryInfo(&info), v3::kResultOk);
    EXPECT_STREQ(info.vendor, "VEK Plugin");
    EXPECT_STREQ(info.url, "https://vekplugin.example");
    EXPECT_STREQ(info.email, "support@vekplugin.example");
    EXPECT_EQ(info.flags, v3::PFactoryInfo::kUnicode);
    ASSERT_EQ(factory3_->countClasses(), 1);

    v3::PClassInfo2 info2{};
    ASSERT_EQ(factory3_->getClassInfo2(0, &info2), v3::kResultOk);
    EXPECT_EQ(uid_text(info2.cid), "VEKPluginKES-MOR");  // text order, turned back from GUID order
    EXPECT_STREQ(info2.name, "KES-MOR");
    EXPECT_STREQ(info2.category, "Audio Module Class");
    EXPECT_STREQ(info2.subCategories, "Fx|Dynamics");
    EXPECT_STREQ(info2.version, "0.23.4");
    EXPECT_STREQ(info2.vendor, "VEK Plugin");
    EXPECT_EQ(info2.cardinality, v3::kManyInstances);
    v3::PClassInfoW infow{};
    ASSERT_EQ(factory3_->getClassInfoUnicode(0, &infow), v3::kResultOk);
    EXPECT_EQ(to_utf8(infow.name), "KES-MOR");
    EXPECT_EQ(to_utf8(infow.version), "0.23.4");
    // Index 1 is one past the only class; the call has to refuse it without writing through the
    // null pointer.
    EXPECT_EQ(factory3_->getClassInfo(1, nullptr), v3::kInvalidArgument);
    EXPECT_EQ(factory3_->getClassInfo2(1, &info2), v3::kInvalidArgument);

    // Another class id, or an interface the class does not have, creates nothing.
    void* obj = reinterpret_cast<void*>(1);
    // Sixteen characters of id and the closing zero of the string; a VST3 class id is a fixed 16
    // bytes.
    char other[17] = "VEKPluginKES-MOX";
    EXPECT_NE(factory3_->createInstance(other, v3::IComponent::iid.tuid(), &obj), v3::kResultOk);
    // obj began as the address 1, so null here shows that the failed call cleared it.
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory3_->createInstance(info2.cid, v3::IPlugView::iid.tuid(), &obj), v3::kNoInterface);
    EXPECT_EQ(obj, nullptr);

    // init got the module's own path, then the factory ids in the layer's order.
    const std::vector<std::string> log = read_log();
    // The expected path is resolved with realpath because KESMOR_TEST_MODULE may contain links or
    // relative parts.
    char resolved[4096];
    ASSERT_NE(realpath(KESMOR_TEST_MODULE, resolved), nullptr);
    const std::vector<std::string> expected = {
        std::string("init ") + resolved,
        "get_factory clap.plugin-factory",
        "get_factory clap.plugin-factory-info-as-vst3/1",
        "get_factory clap.plugin-factory-info-as-vst3/0",
        "get_factory clap.plugin-factory-info-as-auv2.draft0",
        "get_factory clap.plugin-factory-info-as-auv2-legacy/0",
        "get_factory clap.plugin-factory-info-as-aax/1",
        "get_factory org.ara-audio.ara.factory/2",
        "get_factory clap.preset-discovery-factory/2",
        "get_factory clap.preset-discovery-factory/draft-2",
    };
    EXPECT_EQ(log, expected);
    // Closed here rather than in TearDown, so that the entry's last line is in the log before the
    // check.
    close();
    EXPECT_EQ(read_log().back(), "deinit");
}

// A refused init is remembered while any module entry is open. Two entries need two exits, and
// only when the count is back at zero may init be tried again.
TEST_F(ModuleHost, RefusedInitGivesNoFactoryUntilTheLastModuleExit) {
    setenv("KESMOR_TEST_ENTRY_REFUSE", "1", 1);
    // open() does not fit here, as the test needs two module entries and expects no factory.
    module_ = std::make_unique<Module>(KESMOR_TEST_MODULE);
    ASSERT_TRUE(module_->loaded());
    ASSERT_TRUE(module_->module_entry(module_->handle));
    ASSERT_TRUE(module_->module_entry(module_->handle));  // a second user of the module
    EXPECT_EQ(module_->get_plugin_factory(), nullptr);
    // With the variable gone, a second init would succeed, so the null factory and the single log
    // line below prove that none was tried.
    unsetenv("KESMOR_TEST_ENTRY_REFUSE");
    EXPECT_EQ(module_->get_plugin_factory(), nullptr);  // the refusal stands
    EXPECT_EQ(read_log().size(), 1u);                   // one init, no factory requests
    EXPECT_TRUE(module_->module_exit());
    EXPECT_EQ(module_->get_plugin_factory(), nullptr);  // one ModuleEntry still open
    EXPECT_TRUE(module_->module_exit());
    EXPECT_EQ(read_log().back(), "deinit");
    EXPECT_FALSE(module_->module_exit());  // no ModuleEntry left

    // After the last exit a new library object asks again.
    ASSERT_TRUE(module_->module_entry(module_->handle));
    v3::IPluginFactory* factory = module_->get_plugin_factory();
    ASSERT_NE(factory, nullptr);
    factory->release();
    EXPECT_TRUE(module_->module_exit());
    // The entries and exits are already paired. Dropping the module here keeps close() in TearDown
    // from calling module_exit once more and expecting true.
    module_.reset();
}

TEST_F(ModuleHost, CallsInTheWrongOrderAreRefusedCleanly) {
    ASSERT_NE(open(), nullptr);
    v3::IComponent* component = create();
    ASSERT_NE(component, nullptr);
    auto* processor = query<v3::IAudioProcessor>(component);
    auto* controller = query<v3::IEditController>(component);
    ASSERT_NE(processor, nullptr);
    ASSERT_NE(controller, nullptr);
    // Asking an interface for itself has to give the same pointer; the reference it adds is
    // released at once.
    auto* again = query<v3::IEditController>(controller);
    EXPECT_EQ(static_cast<void*>(again), static_cast<void*>(controller));
    again->release();
    // A view comes from the controller's createView, so the component does not offer it as an
    // interface.
    EXPECT_EQ(query<v3::IPlugView>(component), nullptr);

    Block block(0.5f, 0.0f);
    v3::ProcessSetup setup{v3::kRealtime, v3::kSample32, 512, 48000.0};
    MemoryStream stream;
    // Before initialize the calls are refused, the parameter list is empty, and terminate has
    // nothing to end.
    EXPECT_NE(component->setActive(1), v3::kResultOk);
    EXPECT_NE(processor->setupProcessing(setup), v3::kResultOk);
    EXPECT_NE(processor->process(block.data), v3::kResultOk);
    EXPECT_NE(component->getState(&stream), v3::kResultOk);
    EXPECT_EQ(controller->getParameterCount(), 0);
    EXPECT_EQ(component->terminate(), v3::kResultFalse);

    HostApplication host;
    ASSERT_EQ(component->initialize(&host), v3::kResultOk);
    EXPECT_EQ(controller->initialize(&host), v3::kResultFalse);  // the same object, once
    EXPECT_EQ(component->setActive(1), v3::kNotInitialized);     // no setup yet
    EXPECT_NE(processor->process(block.data), v3::kResultOk);    // not active
    v3::ProcessSetup wide{v3::kRealtime, v3::kSample64, 512, 48000.0};
    // A refused 64-bit setup must not stand in the way of the 32-bit one that follows.
    EXPECT_EQ(processor->setupProcessing(wide), v3::kResultFalse);
    EXPECT_EQ(processor->canProcessSampleSize(v3::kSample64), v3::kResultFalse);
    EXPECT_EQ(processor->canProcessSampleSize(v3::kSample32), v3::kResultTrue);
    ASSERT_EQ(processor->setupProcessing(setup), v3::kResultOk);
    ASSERT_EQ(component->setActive(1), v3::kResultOk);
    EXPECT_EQ(processor->setupProcessing(setup), v3::kResultFalse);  // not while active
    // Each bad field is tried alone: the sample size is put back before the frame count goes to
    // 513, one above the setup's 512.
    block.data.symbolicSampleSize = v3::kSample64;
    EXPECT_EQ(processor->process(block.data), v3::kInvalidArgument);
    block.data.symbolicSampleSize = v3::kSample32;
    block.data.numSamples = 513;  // above the announced maximum
    EXPECT_EQ(processor->process(block.data), v3::kInvalidArgument);
    // Terminating an active instance deactivates it first; releasing ends it.
    EXPECT_EQ(component->terminate(), v3::kResultOk);
    // One reference came from create and one from each query that was kept, so three releases
    // remain after terminate.
    processor->release();
    controller->release();
    component->release();
}

TEST_F(ModuleHost, BusesAndTheOnlyAcceptedArrangement) {
    ASSERT_NE(open(), nullptr);
    Instance inst;
    ModuleHost::make(inst);
    ASSERT_EQ(inst.component->getBusCount(v3::kAudio, v3::kInput), 2);
    ASSERT_EQ(inst.component->getBusCount(v3::kAudio, v3::kOutput), 1);
    EXPECT_EQ(inst.component->getBusCount(v3::kEvent, v3::kInput), 0);
    struct Case {
        v3::BusDirection dir;
        v3::int32 index;
        const char* name;
        v3::BusType type;
        v3::uint32 flags;
    };
    // The sidechain lacks kDefaultActive, so it is off until the host calls activateBus; the
    // processing test below depends on that.
    for (const Case& c : {Case{v3::kInput, 0, "Input", v3::kMain, v3::BusInfo::kDefaultActive},
                          Case{v3::kInput, 1, "Sidechain", v3::kAux, 0},
                          Case{v3::kOutput, 0, "Output", v3::kMain, v3::BusInfo::kDefaultActive}}) {
        v3::BusInfo bus{};
        ASSERT_EQ(inst.component->getBusInfo(v3::kAudio, c.dir, c.index, bus), v3::kResultOk);
        EXPECT_EQ(to_utf8(bus.name), c.name);
        EXPECT_EQ(bus.channelCount, 2);
        EXPECT_EQ(bus.busType, c.type);
        EXPECT_EQ(bus.flags, c.flags);
        v3::SpeakerArrangement arr = 0;
        ASSERT_EQ(inst.processor->getBusArrangement(c.dir, c.index, arr), v3::kResultOk);
        EXPECT_EQ(arr, v3::speaker::kStereo);
    }
    v3::BusInfo bus{};
    // Two input buses have the indices 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(inst.component->getBusInfo(v3::kAudio, v3::kInput, 2, bus), v3::kInvalidArgument);
    EXPECT_EQ(inst.component->activateBus(v3::kAudio, v3::kInput, 2, 1), v3::kInvalidArgument);

    using v3::speaker::kMono;
    using v3::speaker::kStereo;
    struct Arrangement {
        std::vector<v3::SpeakerArrangement> ins, outs;
        v3::tresult expected;
    };
    // The first row is the accepted layout, stereo throughout. Each later row departs from it in
    // one way: a mono bus, a missing sidechain or a second output.
    for (const Arrangement& a : {Arrangement{{kStereo, kStereo}, {kStereo}, v3::kResultTrue},
                                 Arrangement{{kStereo, kMono}, {kStereo}, v3::kResultFalse},
                                 Arrangement{{kMono, kStereo}, {kStereo}, v3::kResultFalse},
                                 Arrangement{{kStereo}, {kStereo}, v3::kResultFalse},
                                 Arrangement{{kStereo, kStereo}, {kMono}, v3::kResultFalse},
                                 Arrangement{{kStereo, kStereo}, {kStereo, kStereo}, v3::kResultFalse}}) {
        // The rows are const but setBusArrangements takes pointers to writable data, so each row
        // is copied first.
        auto ins = a.ins;
        auto outs = a.outs;
        EXPECT_EQ(inst.processor->setBusArrangements(ins.data(), static_cast<v3::int32>(ins.size()), outs.data(),
                                                     static_cast<v3::int32>(outs.size())),
                  a.expected);
    }
}

TEST_F(ModuleHost, ParametersWithTheirTextsBothWays) {
    ASSERT_NE(open(), nullptr);
    Instance inst;
    ModuleHost::make(inst);
    ASSERT_EQ(inst.controller->getParameterCount(), 4);
    struct Case {
        v3::ParamID id;
        const char* title;
        v3::int32 steps;
        double default_normalized;
        v3::int32 flags;
    };
    // Defaults are plain values mapped to 0..1. Gain runs from -24 to 24 dB, so 0 dB is 0.5; Mode
    // has two steps between three entries, so its middle entry is 0.5 as well.
    const Case cases[] = {
        {kGain, "Gain", 0, 0.5, v3::ParameterInfo::kCanAutomate},
        {kMode, "Mode", 2, 0.5, v3::ParameterInfo::kCanAutomate | v3::ParameterInfo::kIsList},
        {kSidechain, "Sidechain mix", 1, 0.0, v3::ParameterInfo::kCanAutomate},
        {kEcho, "Echo", 0, 0.5, v3::ParameterInfo::kIsHidden},
    };
    for (int i = 0; i < 4; ++i) {
        v3::ParameterInfo info{};
        ASSERT_EQ(inst.controller->getParameterInfo(i, info), v3::kResultOk);
        EXPECT_EQ(info.id, cases[i].id);
        EXPECT_EQ(to_utf8(info.title), cases[i].title);
        EXPECT_EQ(info.stepCount, cases[i].steps);
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, cases[i].default_normalized);
        EXPECT_EQ(info.flags, cases[i].flags);
        EXPECT_EQ(info.unitId, v3::kRootUnitId);
        // Nothing has been set yet, so the current value has to equal the announced default.
        EXPECT_DOUBLE_EQ(inst.controller->getParamNormalized(info.id), cases[i].default_normalized);
    }
    v3::ParameterInfo info{};
    EXPECT_EQ(inst.controller->getParameterInfo(4, info), v3::kInvalidArgument);

    v3::String128 text{};
    // 0.75 of the range is -24 + 0.75 * 48 = 12 dB.
    ASSERT_EQ(inst.controller->getParamStringByValue(kGain, 0.75, text), v3::kResultOk);
    EXPECT_EQ(to_utf8(text), "12.0 dB");
    ASSERT_EQ(inst.controller->getParamStringByValue(kMode, 1.0, text), v3::kResultOk);
    EXPECT_EQ(to_utf8(text), "Hard");
    EXPECT_EQ(inst.controller->getParamStringByValue(999, 0.0, text), v3::kInvalidArgument);
    v3::ParamValue value = -1;
    // The texts are arrays rather than literals because getParamValueByString takes a pointer to
    // writable characters.
    char16_t soft[] = u"Soft";
    ASSERT_EQ(inst.controller->getParamValueByString(kMode, soft, value), v3::kResultOk);
    EXPECT_DOUBLE_EQ(value, 0.0);
    char16_t minus6[] = u"-6";
    // The unit may be left out: "-6" gives (-6 + 24) / 48 = 0.375.
    ASSERT_EQ(inst.controller->getParamValueByString(kGain, minus6, value), v3::kResultOk);
    EXPECT_DOUBLE_EQ(value, 0.375);
    char16_t junk[] = u"loud";
    // A text that names no entry of Mode is refused, not turned into some nearest value.
    EXPECT_EQ(inst.controller->getParamValueByString(kMode, junk, value), v3::kResultFalse);
    // Stepped values land on whole steps.
    EXPECT_DOUBLE_EQ(inst.controller->normalizedParamToPlain(kMode, 0.7), 1.0);
    // Gain has no steps, so 0.25 maps straight to -24 + 0.25 * 48 = -12. For Mode above, 0.7 * 2 =
    // 1.4 lands on step 1.
    EXPECT_DOUBLE_EQ(inst.controller->normalizedParamToPlain(kGain, 0.25), -12.0);
    EXPECT_DOUBLE_EQ(inst.controller->plainParamToNormalized(kGain, 24.0), 1.0);
    EXPECT_EQ(inst.controller->setParamNormalized(kGain, 0.25), v3::kResultOk);
    // The controller shows the new value at once, although no block has been processed.
    EXPECT_DOUBLE_EQ(inst.controller->getParamNormalized(kGain), 0.25);
    EXPECT_EQ(inst.controller->setParamNormalized(999, 0.25), v3::kInvalidArgument);
}

TEST_F(ModuleHost, ProcessAppliesTheLastPointOfEachQueueAndTheSidechain) {
    ASSERT_NE(open(), nullptr);
    Instance inst;
    ModuleHost::make(inst);
    ASSERT_EQ(inst.activate(48000.0), v3::kResultOk);
    EXPECT_EQ(inst.processor->getLatencySamples(), 50u);
    EXPECT_EQ(inst.processor->getTailSamples(), v3::kNoTail);
    ASSERT_EQ(inst.processor->setProcessing(1), v3::kResultOk);

    {  // unity gain, sidechain bus off: the output is the input
        Block block(0.5f, 0.25f);
        ASSERT_EQ(inst.processor->process(block.data), v3::kResultOk);
        EXPECT_FLOAT_EQ(block.out[0][0], 0.5f);
        EXPECT_FLOAT_EQ(block.out[1][Block::kFrames - 1], 0.5f);
        EXPECT_EQ(block.outputs[0].silenceFlags, 0u);
    }
    {  // two points for gain: only the last counts (-6.0206 dB halves); sidechain mix on
        Block block(0.5f, 0.25f);
        ParamChanges changes;
        changes.add(kGain, 0, 1.0);
        // 20 * log10(2) is 6.0206 dB, so the normalized value is (24 - 6.0206) / 48, about 0.3746,
        // and 0.5 comes out as 0.25. If the first point counted, the gain would be 24 dB.
        changes.add(kGain, 10, (24.0 - 20.0 * std::log10(2.0)) / 48.0);
        changes.add(kSidechain, 0, 1.0);
        block.data.inputParameterChanges = &changes;
        ASSERT_EQ(inst.processor->process(block.data), v3::kResultOk);
        EXPECT_NEAR(block.out[0][0], 0.25f, 1e-6);  // the bus is still off: silence in its place
    }
    // A bus can be switched only while the component is inactive, so processing and activity stop
    // first. The halved gain and the mix have to survive this, as the next block carries no
    // changes.
    inst.processor->setProcessing(0);
    inst.component->setActive(0);
    ASSERT_EQ(inst.component->activateBus(v3::kAudio, v3::kInput, 1, 1), v3::kResultOk);
    ASSERT_EQ(inst.component->setActive(1), v3::kResultOk);
    EXPECT_EQ(inst.component->activateBus(v3::kAudio, v3::kInput, 1, 0), v3::kResultFalse);  // not while active
    inst.processor->setProcessing(1);
    {
        Block block(0.5f, 0.25f);
        ASSERT_EQ(inst.processor->process(block.data), v3::kResultOk);
        EXPECT_NEAR(block.out[0][0], 0.5f, 1e-6);  // 0.25 + 0.25 from the sidechain
    }
    {  // the host leaves the sidechain out of the block: silence in its place
        Block block(0.5f, 0.25f);
        block.data.numInputs = 1;
        ASSERT_EQ(inst.processor->process(block.data), v3::kResultOk);
        // Any frame and channel would do; only the main input at half gain is left, with no
        // sidechain added.
        EXPECT_NEAR(block.out[1][3], 0.25f, 1e-6);
    }
    {  // a call without samples is a parameter flush
        Block block(0.5f, 0.25f, 0);
        ParamChanges changes;
        changes.add(kSidechain, 0, 0.0);
        block.data.inputParameterChanges = &changes;
        ASSERT_EQ(inst.processor->process(block.data), v3::kResultOk);
        // -99 is nothing that inputs of 0.5 and 0.25 would give, so the call without samples wrote
        // no audio.
        EXPECT_EQ(block.out[0][0], -99.0f);
        Block after(0.5f, 0.25f);
        ASSERT_EQ(inst.processor->process(after.data), v3::kResultOk);
        // The mix turned off in the flush holds for the next block: 0.5 halved, with no 0.25 from
        // the active sidechain bus.
        EXPECT_NEAR(after.out[0][0], 0.25f, 1e-6);
    }
    const auto log = read_log();
    // The audio alone does not show which path the empty call took; the entry's log does.
    EXPECT_NE(std::find(log.begin(), log.end(), "flush"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "render realtime"), log.end());
}

TEST_F(ModuleHost, PluginGesturesReachTheHandlerAndLatencyChangesRestart) {
    ASSERT_NE(open(), nullptr);
    Instance inst;
    ModuleHost::make(inst);
    // The host read 0 before activation; the activation announces 50 on the host's thread.
    EXPECT_EQ(inst.processor->getLatencySamples(), 0u);
    ASSERT_EQ(inst.activate(48000.0), v3::kResultOk);
    // The latency went from 0 to 50 inside activate, and the handler has been told by the time it
    // returns, so no waiting is needed.
    EXPECT_EQ(inst.handler.calls(), std::vector<std::string>{"restart 8"});
    EXPECT_EQ(inst.processor->getLatencySamples(), 50u);
    inst.processor->setProcessing(1);
    Block block(0.5f, 0.0f);
    ParamChanges changes;
    changes.add(kEcho, 0, 0.75);  // the test plug-in answers with a gesture on gain, to 12 dB
    block.data.inputParameterChanges = &changes;
    ASSERT_EQ(inst.processor->process(block.data), v3::kResultOk);
    // The whole history is compared, so a repeated restart or a gesture out of order fails too.
    // The 10 in each line is kGain.
    const std::vector<std::string> expected = {"restart 8", "begin 10", "perform 10 0.7500", "end 10"};
    // process may return before the handler hears of the gesture, so the test polls until four
    // calls are there and then compares them.
    EXPECT_TRUE(wait_for([&] { return inst.handler.calls().size() >= 4; }));
    EXPECT_EQ(inst.handler.calls(), expected);
    // The controller's value follows a change that the plug-in made itself, without the host
    // setting it.
    EXPECT_DOUBLE_EQ(inst.controller->getParamNormalized(kGain), 0.75);
    // The plug-in's request for a main-thread callback is served by the helper thread.
    EXPECT_TRUE(wait_for([] {
        const auto log = read_log();
        return std::find(log.begin(), log.end(), "on_main_thread") != log.end();
    }));

    // The same rate again changes nothing; another rate announces the new latency once.
    inst.processor->setProcessing(0);
    inst.component->setActive(0);
    ASSERT_EQ(inst.activate(48000.0), v3::kResultOk);
    inst.component->setActive(0);
    ASSERT_EQ(inst.activate(96000.0, v3::kOffline), v3::kResultOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the helper adds no second one
    const auto calls = inst.handler.calls();
    // One announcement belongs to the first activation and one to the change to 96000. The second
    // activation at 48000 kept the latency at 50 and adds none.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "restart 8"), 2);
    // The latency in samples doubles with the rate, from 50 at 48000 to 100 at 96000.
    EXPECT_EQ(inst.processor->getLatencySamples(), 100u);
    const auto log = read_log();
    EXPECT_NE(std::find(log.begin(), log.end(), "render offline"), log.end());
}

TEST_F(ModuleHost, StateMovesIntoAFreshInstance) {
    ASSERT_NE(open(), nullptr);
    // Declared outside the block, so the saved bytes outlive the instance that wrote them and
    // nothing else carries over.
    MemoryStream saved;
    {
        Instance inst;
        ModuleHost::make(inst);
        ASSERT_EQ(inst.activate(48000.0), v3::kResultOk);
        inst.processor->setProcessing(1);
        Block block(0.5f, 0.0f);
        ParamChanges changes;
        // Both values differ from the defaults of 0.5, so a load that does nothing cannot pass the
        // checks below.
        changes.add(kGain, 0, 0.25);
        changes.add(kMode, 0, 1.0);
        block.data.inputParameterChanges = &changes;
        ASSERT_EQ(inst.processor->process(block.data), v3::kResultOk);
        saved.max_chunk = 7;  // the plug-in must cope with short writes
        ASSERT_EQ(inst.component->getState(&saved), v3::kResultOk);
        MemoryStream controller_state;
        EXPECT_EQ(inst.controller->getState(&controller_state), v3::kResultOk);
        EXPECT_TRUE(controller_state.bytes.empty());  // everything is in the component state
    }
    ASSERT_FALSE(saved.bytes.empty());
    Instance fresh;
    ModuleHost::make(fresh);
    // Writing left the position at the end, so the reader starts again from 0. Reads of 5 bytes
    // against writes of 7 put the chunk edges in different places.
    saved.position = 0;
    saved.max_chunk = 5;
    ASSERT_EQ(fresh.component->setState(&saved), v3::kResultOk);
    // A VST3 host gives the component's state to the controller as well, so the same stream is
    // rewound and read a second time.
    saved.position = 0;
    ASSERT_EQ(fresh.controller->setComponentState(&saved), v3::kResultOk);
    EXPECT_DOUBLE_EQ(fresh.controller->getParamNormalized(kGain), 0.25);
    EXPECT_DOUBLE_EQ(fresh.controller->getParamNormalized(kMode), 1.0);
    ASSERT_EQ(fresh.activate(48000.0), v3::kResultOk);
    fresh.processor->setProcessing(1);
    Block block(0.5f, 0.0f);
    ASSERT_EQ(fresh.processor->process(block.data), v3::kResultOk);
    // 0.25 is -12 dB, so 0.5 becomes about 0.1256. This shows that the restored gain reaches the
    // audio and not only the controller.
    EXPECT_NEAR(block.out[0][0], 0.5f * std::pow(10.0f, -12.0f / 20.0f), 1e-6);

    MemoryStream garbage;
    garbage.bytes = {1, 2, 3};
    // Three bytes cannot even hold the four-character mark at the start of the test plug-in's
    // state.
    EXPECT_EQ(fresh.component->setState(&garbage), v3::kResultFalse);
    EXPECT_EQ(fresh.component->setState(nullptr), v3::kInvalidArgument);
}

#ifdef KESMOR_PLUGIN_TEST_MODULE
// Hostile saved states through setState, against the VST3 layer around the real plug-in: each
// is refused (inside the editor-state text: ignored, as a damaged size is) and getState gives
// what it gave before.
TEST(PluginModuleHost, DeeplyNestedStatesChangeNothing) {
    // This is a different module from the one the fixture opens, so entry, factory and exit are
    // handled by hand. The component lives in an inner block and is released before the factory
    // and the module exit.
    Module module(KESMOR_PLUGIN_TEST_MODULE);
    ASSERT_TRUE(module.loaded());
    ASSERT_TRUE(module.module_entry(module.handle));
    v3::IPluginFactory* factory = module.get_plugin_factory();
    ASSERT_NE(factory, nullptr);
    {
        v3::PClassInfo info{};
        ASSERT_EQ(factory->getClassInfo(0, &info), v3::kResultOk);
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(info.cid, v3::IComponent::iid.tuid(), &obj), v3::kResultOk);
        auto* component = static_cast<v3::IComponent*>(obj);
        HostApplication host;
        ASSERT_EQ(component->initialize(&host), v3::kResultOk);
        // Sends the text as plain bytes without a closing zero, in a new stream that starts at its
        // beginning, so each call stands alone.
        const auto set_state = [&](const std::string& text) {
            MemoryStream stream;
            stream.bytes.assign(text.begin(), text.end());
            return component->setState(&stream);
        };
        const auto get_state = [&] {
            MemoryStream stream;
            EXPECT_EQ(component->getState(&stream), v3::kResultOk);
            return std::string(stream.bytes.begin(), stream.bytes.end());
        };
        // A known state is loaded first, so the comparison has something to lose: mix at 0.3 and
        // an editor size of 1043 by 324. The editor state is itself JSON, kept as an escaped
        // string inside the outer JSON.
        ASSERT_EQ(set_state(R"({"version":"0.23.4","params":{"mix":{"f32":0.3}},)"
                            R"("fields":{"editor-state":"{\"size\":[1043,324]}"}})"),
                  v3::kResultOk);
        const std::string before = get_state();
        // Makes sure that mix really was taken over; otherwise the later comparisons would only
        // show that nothing ever loads.
        ASSERT_NE(before.find(R"("mix":{"f32":0.3})"), std::string::npos) << before;

        // A parser that calls itself once per bracket would be likely to use up the stack at this
        // depth, so the nesting has to be stopped much earlier.
        constexpr std::size_t kLevels = 300000;
        // The closed round has matching brackets, so it can only be refused for its depth; the
        // open round simply ends in the middle of the array.
        for (const bool closed : {true, false}) {
            const std::string deep = std::string(kLevels, '[') + (closed ? std::string(kLevels, ']') : "");
            const std::string end = closed ? "}" : "";
            // The first row nests in the outer document, which is refused as a whole. The second
            // nests inside the editor-state string, so the outer document stays well formed and
            // setState succeeds. Its size of 800 by 300 must not be taken over, and its empty
            // params must leave mix at 0.3.
            const std::pair<std::string, v3::tresult> cases[] = {
                {R"({"version":"0.23.4","params":{},"fields":{},"x":)" + deep + end, v3::kResultFalse},
                {R"({"version":"0.23.4","params":{},"fields":{"editor-state":"{\"size\":[800,300],\"x\":)" + deep +
                     end + R"("}})",
                 v3::kResultOk},
            };
            for (const auto& [text, result] : cases) {
                // Cut to 80 characters, since the full text runs to as many as 600000 brackets.
                SCOPED_TRACE(text.substr(0, 80) + (closed ? " ... closed" : " ... left open"));
                EXPECT_EQ(set_state(text), result);
                // Compared after every case, so a state that does change something is caught at
                // the case that caused it.
                EXPECT_EQ(get_state(), before);
            }
        }
        EXPECT_EQ(component->terminate(), v3::kResultOk);
        component->release();
    }
    factory->release();
    EXPECT_TRUE(module.module_exit());
}
#endif

// Three rounds in one process show that whatever an unload leaves behind, such as a thread or
// static data, does not stop the next load.
TEST_F(ModuleHost, UnloadAndReloadInOneProcess) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_NE(open(), nullptr) << "round " << round;
        Instance inst;
        ModuleHost::make(inst);
        ASSERT_EQ(inst.activate(44100.0), v3::kResultOk);  // starts the helper thread
        inst.processor->setProcessing(1);
        Block block(0.5f, 0.0f);
        ASSERT_EQ(inst.processor->process(block.data), v3::kResultOk);
        // The instance has to go before close(), because its pointers lead into code that is
        // unloaded there. The destructor at the end of the round then finds nothing to do.
        inst.release();
        close();  // the last ModuleExit joins the helper thread and calls deinit
        const auto log = read_log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "deinit");
    }
}

// ---- the editor view ----------------------------------------------------------------------

namespace {

// rfind with position 0 can match only at the start of the line, so it serves as a prefix test.
// Lines keep their order, which the tests compare.
std::vector<std::string> gui_log() {
    std::vector<std::string> lines;
    for (const std::string& line : read_log())
        if (line.rfind("gui ", 0) == 0) lines.push_back(line);
    return lines;
}

// Not the address of an object: for X11 the view takes the window id inside a void pointer.
// 0x2a00007 is 44040199 in decimal, the number expected in the log.
void* const kParent = reinterpret_cast<void*>(std::uintptr_t{0x2a00007});

}  // namespace

TEST_F(ModuleHost, EditorViewCallsReachTheGuiInOrder) {
    ASSERT_NE(open(), nullptr);
    Instance inst;
    ModuleHost::make(inst);
    // Only the view name "editor" gives a view; another name or null gives none.
    EXPECT_EQ(inst.controller->createView("other"), nullptr);
    EXPECT_EQ(inst.controller->createView(nullptr), nullptr);
    v3::IPlugView* view = inst.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(inst.controller->createView("editor"), nullptr);  // one editor at a time
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), v3::kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), v3::kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), v3::kResultFalse);
    EXPECT_EQ(view->removed(), v3::kResultFalse);  // before any attach
    EXPECT_EQ(view->attached(kParent, "HWND"), v3::kInvalidArgument);
    // Neither creating the view nor the questions and refused calls so far may touch the GUI; that
    // waits for a valid attached call.
    EXPECT_TRUE(gui_log().empty());

    auto* scale = ModuleTest::query<v3::IPlugViewContentScaleSupport>(view);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->setContentScaleFactor(2.0f), v3::kResultOk);  // kept for the window's creation
    RecordingFrame frame;
    EXPECT_EQ(view->setFrame(&frame), v3::kResultOk);
    ASSERT_EQ(view->attached(kParent, "X11EmbedWindowID"), v3::kResultOk);
    EXPECT_EQ(view->attached(kParent, "X11EmbedWindowID"), v3::kResultFalse);
    v3::ViewRect rect{};
    ASSERT_EQ(view->getSize(&rect), v3::kResultOk);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 400);
    EXPECT_EQ(rect.bottom, 300);
    EXPECT_EQ(view->canResize(), v3::kResultTrue);
    // The offset of 10, 20 must not count. The size is 647 x 485, which the test GUI adjusts to
    // 640 x 480 before it is set, as the log shows.
    v3::ViewRect asked{10, 20, 10 + 647, 20 + 485};
    EXPECT_EQ(view->onSize(&asked), v3::kResultOk);
    // The answer is written back into the rectangle: 5 x 5 grows to the minimum of 200 x 100.
    v3::ViewRect tiny{5, 5, 10, 10};
    EXPECT_EQ(view->checkSizeConstraint(&tiny), v3::kResultTrue);
    EXPECT_EQ(tiny.right - tiny.left, 200);
    EXPECT_EQ(tiny.bottom - tiny.top, 100);
    // The right edge lies left of the left edge, a width of -5. It is refused before it reaches
    // the GUI, so the expected log has no line for it.
    v3::ViewRect inverted{0, 0, -5, 10};
    EXPECT_EQ(view->onSize(&inverted), v3::kInvalidArgument);
    EXPECT_EQ(scale->setContentScaleFactor(1.5f), v3::kResultOk);  // reaches the open window
    // A factor of 0 is refused by the view itself; the log goes straight from scale 1.50 to hide.
    EXPECT_EQ(scale->setContentScaleFactor(0.0f), v3::kInvalidArgument);
    EXPECT_EQ(view->removed(), v3::kResultOk);
    EXPECT_EQ(view->removed(), v3::kResultFalse);

    // One attached call makes the first four lines, with the scale that was set earlier passed on
    // between create and set_parent. One removed call makes the last two. The refused second
    // attach and second removal leave no trace.
    const std::vector<std::string> expected = {"gui create x11 embedded",
                                               "gui set_scale 2.00",
                                               "gui set_parent x11 44040199",
                                               "gui show",
                                               "gui get_size",
                                               "gui adjust_size 640 480",
                                               "gui set_size 640 480",
                                               "gui adjust_size 200 100",
                                               "gui set_scale 1.50",
                                               "gui hide",
                                               "gui destroy"};
    EXPECT_EQ(gui_log(), expected);
    // Sizes that the host sets must not come back to it as resize requests.
    EXPECT_TRUE(frame.calls().empty());

    scale->release();
    view->setFrame(nullptr);
    // Clearing the frame gives back the view's reference, so the count is down to the one the
    // frame starts with.
    EXPECT_EQ(frame.refs, 1u);
    view->release();
    // The view closed, the next one can be made and attached again.
    view = inst.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->attached(kParent, "X11EmbedWindowID"), v3::kResultOk);
    EXPECT_EQ(view->removed(), v3::kResultOk);
    view->release();
}

TEST_F(ModuleHost, EditorResizeRequestsReachTheFrameAndComeBackAsSize) {
    // The test GUI asks for a new size once from the main thread and once from another; both ways
    // have to end in the same calls.
    for (const char* from : {"main", "thread"}) {
        SCOPED_TRACE(from);
        // SetUp clears the log only once per test, so the second round removes it here and sees
        // its own lines alone.
        std::remove(log_path().c_str());
        setenv("KESMOR_TEST_ENTRY_GUI_RESIZE", from, 1);
        ASSERT_NE(open(), nullptr);
        {
            Instance inst;
            ModuleHost::make(inst);
            ASSERT_EQ(inst.activate(48000.0), v3::kResultOk);  // starts the helper for the other thread's case
            v3::IPlugView* view = inst.controller->createView("editor");
            ASSERT_NE(view, nullptr);
            RecordingFrame frame;
            view->setFrame(&frame);
            ASSERT_EQ(view->attached(kParent, "X11EmbedWindowID"), v3::kResultOk);
            // From the other thread the request may arrive after attached has returned, so the
            // test polls for it.
            EXPECT_TRUE(wait_for([&] { return !frame.calls().empty(); }));
            EXPECT_EQ(frame.calls(), std::vector<std::string>{"resize 500 350"});
            v3::ViewRect rect{};
            ASSERT_EQ(view->getSize(&rect), v3::kResultOk);
            // getSize now gives the granted size instead of the 400 x 300 seen without a request.
            EXPECT_EQ(rect.right, 500);
            EXPECT_EQ(rect.bottom, 350);
            const auto log = gui_log();
            // Being granted is not enough: the new size has to come back to the GUI as a set_size,
            // and the GUI has to learn that its request was accepted.
            EXPECT_NE(std::find(log.begin(), log.end(), "gui set_size 500 350"), log.end());
            EXPECT_NE(std::find(log.begin(), log.end(), "gui request_resize accepted"), log.end());
            EXPECT_EQ(view->removed(), v3::kResultOk);
            view->setFrame(nullptr);
            view->release();
            EXPECT_EQ(frame.refs, 1u);
        }
        close();
    }
}

TEST_F(ModuleHost, NoEditorViewWithoutAnEmbeddedX11Gui) {
    // With no GUI at all, or one that can only float, there is nothing to embed in the host's
    // window, so createView gives null instead of a view that could not be attached.
    for (const char* gui : {"none", "floating"}) {
        SCOPED_TRACE(gui);
        setenv("KESMOR_TEST_ENTRY_GUI", gui, 1);
        ASSERT_NE(open(), nullptr);
        {
            Instance inst;
            ModuleHost::make(inst);
            EXPECT_EQ(inst.controller->createView("editor"), nullptr);
        }
        close();
    }
    // Nor before initialization.
    unsetenv("KESMOR_TEST_ENTRY_GUI");
    ASSERT_NE(open(), nullptr);
    v3::IComponent* component = create();
    auto* controller = ModuleTest::query<v3::IEditController>(component);
    EXPECT_EQ(controller->createView("editor"), nullptr);
    // This component was never initialized, so its references are released without a terminate.
    controller->release();
    component->release();
}

TEST_F(ModuleHost, TerminationClosesAnOpenEditorAndTheViewOutlivesIt) {
    ASSERT_NE(open(), nullptr);
    Instance inst;
    ModuleHost::make(inst);
    v3::IPlugView* view = inst.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    RecordingFrame frame;
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(kParent, "X11EmbedWindowID"), v3::kResultOk);
    // The view holds the instance as well, so giving up the host's three references does not yet
    // end the object.
    inst.release();  // terminate and the host's references, while the view is still open
    const auto log = gui_log();
    ASSERT_GE(log.size(), 2u);
    // Termination closes the editor in the same order as removed does: hide first, then destroy.
    EXPECT_EQ(log[log.size() - 2], "gui hide");
    EXPECT_EQ(log.back(), "gui destroy");
    v3::ViewRect rect{};
    // The view can still be called, but there is no editor behind it any more, so each call
    // reports false.
    EXPECT_EQ(view->getSize(&rect), v3::kResultFalse);
    EXPECT_EQ(view->removed(), v3::kResultFalse);
    EXPECT_EQ(view->attached(kParent, "X11EmbedWindowID"), v3::kResultFalse);
    EXPECT_EQ(view->release(), 0u);  // the last reference, on the instance too
    // Releasing the view adds no GUI line, so the GUI was destroyed once, by the termination.
    EXPECT_EQ(gui_log().size(), log.size());
    EXPECT_EQ(frame.refs, 1u);
}

// A host that sets a value on the controller and saves before (or without) sending it to the
// processor: the saved state holds the value in every case.
TEST_F(ModuleHost, ControllerValueIsInAStateSavedBeforeTheNextProcess) {
    ASSERT_NE(open(), nullptr);
    // Names what happens between setting the value and saving: nothing on an inactive instance,
    // nothing on an active one, a block without the changes, a block with them, or a call with
    // zero samples that carries them.
    enum class Before { inactive, active_no_process, processed_without_it, processed_with_it, silent_call };
    const Before cases[] = {Before::inactive, Before::active_no_process, Before::processed_without_it,
                            Before::processed_with_it, Before::silent_call};
    for (Before before : cases) {
        SCOPED_TRACE(static_cast<int>(before));
        MemoryStream saved;
        {
            Instance inst;
            ModuleHost::make(inst);
            if (before != Before::inactive) {
                ASSERT_EQ(inst.activate(48000.0), v3::kResultOk);
                ASSERT_EQ(inst.processor->setProcessing(1), v3::kResultOk);
                // Processed before the value is set, so in the active cases the plug-in has
                // already run with its defaults and the new value is a real change.
                Block warm(0.5f, 0.0f);
                ASSERT_EQ(inst.processor->process(warm.data), v3::kResultOk);
            }
            ASSERT_EQ(inst.controller->setParamNormalized(kGain, 0.25), v3::kResultOk);  // -12 dB
            ASSERT_EQ(inst.controller->setParamNormalized(kMode, 0.0), v3::kResultOk);
            ParamChanges changes;
            changes.add(kGain, 0, 0.25);
            changes.add(kMode, 0, 0.0);
            Block block(0.5f, 0.0f, before == Before::silent_call ? 0 : Block::kFrames);
            // The change list is filled in every case but attached only in the two where the host
            // sends it. Elsewhere setParamNormalized alone has to bring the value in.
            if (before == Before::processed_with_it || before == Before::silent_call)
                block.data.inputParameterChanges = &changes;
            if (before == Before::processed_without_it || before == Before::processed_with_it ||
                before == Before::silent_call) {
                ASSERT_EQ(inst.processor->process(block.data), v3::kResultOk);
            }
            ASSERT_EQ(inst.component->getState(&saved), v3::kResultOk);
            // This block carried no change list, yet the gain is in force: -12 dB is a factor of
            // 0.251189, which turns 0.5 into about 0.1256.
            if (before == Before::processed_without_it) {
                EXPECT_NEAR(block.out[0][0], 0.5f * 0.251189f, 1e-5);  // -12 dB on the block itself
            }
        }
        // Checked in a new instance, so the values can only have come through the saved bytes.
        Instance fresh;
        ModuleHost::make(fresh);
        saved.position = 0;
        ASSERT_EQ(fresh.component->setState(&saved), v3::kResultOk);
        saved.position = 0;
        ASSERT_EQ(fresh.controller->setComponentState(&saved), v3::kResultOk);
        EXPECT_DOUBLE_EQ(fresh.controller->getParamNormalized(kGain), 0.25);
        EXPECT_DOUBLE_EQ(fresh.controller->getParamNormalized(kMode), 0.0);
    }
}

// A restored state replaces a controller value the plug-in had not received yet.
TEST_F(ModuleHost, RestoredStateWinsOverAnEarlierControllerValue) {
    ASSERT_NE(open(), nullptr);
    MemoryStream defaults;
    Instance inst;
    ModuleHost::make(inst);
    // Saved before anything is set, so this state holds Gain at its default of 0 dB, or 0.5
    // normalized.
    ASSERT_EQ(inst.component->getState(&defaults), v3::kResultOk);
    ASSERT_EQ(inst.activate(48000.0), v3::kResultOk);
    inst.processor->setProcessing(1);
    // No block is processed between this and setState, so the value is still waiting when the
    // older state arrives and must be dropped, not applied after it.
    ASSERT_EQ(inst.controller->setParamNormalized(kGain, 0.25), v3::kResultOk);
    defaults.position = 0;
    ASSERT_EQ(inst.component->setState(&defaults), v3::kResultOk);
    Block block(0.5f, 0.0f);
    ASSERT_EQ(inst.processor->process(block.data), v3::kResultOk);
    EXPECT_NEAR(block.out[0][0], 0.5f, 1e-6);  // 0 dB from the state, not the -12 dB set before it
    // The controller follows the component's setState by itself; setComponentState is not called
    // here.
    EXPECT_DOUBLE_EQ(inst.controller->getParamNormalized(kGain), 0.5);
}

// While the audio thread processes without pause, every state saved right after a controller
// value holds that value.
TEST_F(ModuleHost, ControllerValueIsInEveryStateSavedWhileProcessing) {
    ASSERT_NE(open(), nullptr);
    Instance inst;
    ModuleHost::make(inst);
    ASSERT_EQ(inst.activate(48000.0), v3::kResultOk);
    ASSERT_EQ(inst.processor->setProcessing(1), v3::kResultOk);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    // Stands in for the host's audio thread: a new block each round without a pause, counting only
    // the calls that succeed. stop and blocks are atomic because both threads use them.
    std::thread audio([&] {
        while (!stop.load()) {
            Block block(0.5f, 0.0f);
            if (inst.processor->process(block.data) == v3::kResultOk) blocks.fetch_add(1);
        }
    });
    // Saving starts only once a block has gone through, so that saves and processing really
    // overlap.
    ASSERT_TRUE(wait_for([&] { return blocks.load() > 0; }));
    int wrong = 0;
    // Runs until there are at least 200 saves and 400 blocks, so a fast saving loop cannot finish
    // before the audio thread has worked beside it.
    for (int k = 0; k < 200 || blocks.load() < 400; ++k) {
        // Steps through 97 values from 0 to 1 and starts over. Neighbours always differ, so a
        // state that still holds the previous value is noticed.
        const double normalized = (k % 97) / 96.0;
        ASSERT_EQ(inst.controller->setParamNormalized(kGain, normalized), v3::kResultOk);
        MemoryStream saved;
        ASSERT_EQ(inst.component->getState(&saved), v3::kResultOk);
        double gain = 0.0;  // the test plug-in's state: "KTST", then Gain first
        ASSERT_GE(saved.bytes.size(), 4 + sizeof(double));
        // Copied with memcpy because a double at byte offset 4 need not be aligned for a direct
        // read.
        std::memcpy(&gain, saved.bytes.data() + 4, sizeof(double));
        // The comparison is exact, with no tolerance: k = 24 gives 0.25, and the state must hold
        // -24 + 48 * 0.25 = -12. Mismatches are only counted here, so the thread is stopped and
        // joined before the test reports them.
        if (gain != -24.0 + 48.0 * normalized) ++wrong;
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(wrong, 0);
}

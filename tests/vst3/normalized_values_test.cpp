// Normalized values between the steps, through the VST3 layer's conversion to plain values and
// through a process() parameter change that the plug-in then holds: stepped parameters land on
// the nearest step (halves up), continuous ones on the mapped value.
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "test_host.hpp"

namespace {

using namespace kesmor::vst3::testing;

// The test entry's parameters: gain −24 … 24 dB, mode 0 … 2 in three steps, sidechain 0 … 1
// in two steps; its state is "KTST" and the four plain values as doubles.
constexpr v3::ParamID kGain = 10, kMode = 20, kSidechain = 30;
constexpr int kGainSlot = 0, kModeSlot = 1, kSidechainSlot = 2;

struct Case {
    v3::ParamID id;
    int slot;
    double normalized;
    double plain;
};

constexpr Case kCases[] = {
    {kMode, kModeSlot, 0.0, 0.0},
    {kMode, kModeSlot, 0.2, 0.0},
    {kMode, kModeSlot, 0.24, 0.0},
    {kMode, kModeSlot, 0.25, 1.0},  // the half step goes up
    {kMode, kModeSlot, 0.3, 1.0},
    {kMode, kModeSlot, 0.6, 1.0},
    {kMode, kModeSlot, 0.74, 1.0},
    {kMode, kModeSlot, 0.75, 2.0},
    {kMode, kModeSlot, 0.9, 2.0},  // automation at 0.9 lands on the last option
    {kMode, kModeSlot, 1.0, 2.0},
    {kSidechain, kSidechainSlot, 0.3, 0.0},
    {kSidechain, kSidechainSlot, 0.49, 0.0},
    {kSidechain, kSidechainSlot, 0.5, 1.0},
    {kSidechain, kSidechainSlot, 0.7, 1.0},
    {kGain, kGainSlot, 0.3, -9.6},
    {kGain, kGainSlot, 0.9, 19.2},
};

class NormalizedValues : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("KESMOR_TEST_ENTRY_LOG");
        unsetenv("KESMOR_TEST_ENTRY_REFUSE");
        unsetenv("KESMOR_TEST_ENTRY_GUI");
        unsetenv("KESMOR_TEST_ENTRY_GUI_RESIZE");
        module_ = std::make_unique<Module>(KESMOR_TEST_MODULE);
        ASSERT_TRUE(module_->loaded());
        ASSERT_TRUE(module_->module_entry(module_->handle));
        v3::IPluginFactory* factory = module_->get_plugin_factory();
        ASSERT_NE(factory, nullptr);
        v3::PClassInfo info{};
        ASSERT_EQ(factory->getClassInfo(0, &info), v3::kResultOk);
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(info.cid, v3::IComponent::iid.tuid(), &obj), v3::kResultOk);
        factory->release();
        component_ = static_cast<v3::IComponent*>(obj);
        ASSERT_EQ(component_->initialize(&host_), v3::kResultOk);
        processor_ = query<v3::IAudioProcessor>(component_);
        controller_ = query<v3::IEditController>(component_);
        ASSERT_NE(processor_, nullptr);
        ASSERT_NE(controller_, nullptr);
        v3::ProcessSetup setup{v3::kRealtime, v3::kSample32, 512, 48000.0};
        ASSERT_EQ(processor_->setupProcessing(setup), v3::kResultOk);
        ASSERT_EQ(component_->setActive(1), v3::kResultOk);
        ASSERT_EQ(processor_->setProcessing(1), v3::kResultOk);
    }

    void TearDown() override {
        if (component_ != nullptr) {
            processor_->setProcessing(0);
            component_->setActive(0);
            component_->terminate();
            processor_->release();
            controller_->release();
            component_->release();
        }
        if (module_ != nullptr && module_->loaded()) {
            EXPECT_TRUE(module_->module_exit());
        }
    }

    template <typename I>
    static I* query(v3::FUnknown* object) {
        void* obj = nullptr;
        if (object->queryInterface(I::iid.tuid(), &obj) != v3::kResultOk) return nullptr;
        return static_cast<I*>(obj);
    }

    // One block of silence carrying a single point for `id`.
    void process_with(v3::ParamID id, double normalized) {
        Block block(0.0f, 0.0f, 16);
        ParamChanges changes;
        changes.add(id, 0, normalized);
        block.data.inputParameterChanges = &changes;
        ASSERT_EQ(processor_->process(block.data), v3::kResultOk);
    }

    // The plain value the plug-in holds for a slot, read from its saved state.
    std::optional<double> held_value(int slot) {
        MemoryStream saved;
        if (component_->getState(&saved) != v3::kResultOk) return std::nullopt;
        const unsigned char tag[4] = {'K', 'T', 'S', 'T'};
        for (std::size_t at = 0; at + 4 + sizeof(double) * 4 <= saved.bytes.size(); ++at) {
            if (std::memcmp(saved.bytes.data() + at, tag, 4) != 0) continue;
            double value = 0.0;
            std::memcpy(&value, saved.bytes.data() + at + 4 + sizeof(double) * slot, sizeof(double));
            return value;
        }
        return std::nullopt;
    }

    std::unique_ptr<Module> module_;
    HostApplication host_;
    v3::IComponent* component_ = nullptr;
    v3::IAudioProcessor* processor_ = nullptr;
    v3::IEditController* controller_ = nullptr;
};

TEST_F(NormalizedValues, InBetweenValuesThroughTheConversion) {
    for (const Case& c : kCases) {
        EXPECT_NEAR(controller_->normalizedParamToPlain(c.id, c.normalized), c.plain, 1e-9)
            << "parameter " << c.id << " at " << c.normalized;
    }
}

TEST_F(NormalizedValues, InBetweenValuesThroughAProcessParameterChange) {
    for (const Case& c : kCases) {
        process_with(c.id, c.normalized);
        const std::optional<double> held = held_value(c.slot);
        ASSERT_TRUE(held.has_value());
        EXPECT_NEAR(*held, c.plain, 1e-9) << "parameter " << c.id << " at " << c.normalized;
    }
}

}  // namespace

// Sizes, field offsets, ids and virtual-table slots of our VST3 declarations, against the
// layout that real hosts use on Linux x86-64.
#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kesmor/vst3abi/vst3abi.h"

namespace v3 = kesmor::vst3abi;

// Records: natural alignment, no packing.
static_assert(sizeof(v3::TUID) == 16);
// 128 UTF-16 units of two bytes each.
static_assert(sizeof(v3::String128) == 256);
// The char arrays fill 448 bytes, a multiple of 4, so flags follows without padding and the total
// is 452.
static_assert(sizeof(v3::PFactoryInfo) == 64 + 256 + 128 + 4);
static_assert(offsetof(v3::PFactoryInfo, flags) == 448);
static_assert(v3::PFactoryInfo::kUnicode == 16);
static_assert(sizeof(v3::PClassInfo) == 16 + 4 + 32 + 64);
static_assert(offsetof(v3::PClassInfo, cardinality) == 16);
static_assert(offsetof(v3::PClassInfo, category) == 20);
static_assert(offsetof(v3::PClassInfo, name) == 52);
// 16 + 4 + 32 + 64 = 116: the flags start exactly where the shorter PClassInfo ends.
static_assert(offsetof(v3::PClassInfo2, classFlags) == 116);
static_assert(offsetof(v3::PClassInfo2, subCategories) == 120);
static_assert(offsetof(v3::PClassInfo2, vendor) == 248);
static_assert(offsetof(v3::PClassInfo2, version) == 312);
static_assert(offsetof(v3::PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(v3::PClassInfo2) == 440);
static_assert(offsetof(v3::PClassInfoW, name) == 52);
// The name starts at 52 as in the narrow records but takes 64 × 2 bytes, so 52 + 128 = 180.
static_assert(offsetof(v3::PClassInfoW, classFlags) == 180);
static_assert(offsetof(v3::PClassInfoW, subCategories) == 184);
static_assert(offsetof(v3::PClassInfoW, vendor) == 312);
static_assert(offsetof(v3::PClassInfoW, version) == 440);
static_assert(offsetof(v3::PClassInfoW, sdkVersion) == 568);
// The last string starts at 568 and takes 128 bytes, giving 696.
static_assert(sizeof(v3::PClassInfoW) == 696);
static_assert(offsetof(v3::ParameterInfo, title) == 4);
// The 4-byte id is followed by a 256-byte title: 4 + 256 = 260.
static_assert(offsetof(v3::ParameterInfo, shortTitle) == 260);
static_assert(offsetof(v3::ParameterInfo, units) == 516);
static_assert(offsetof(v3::ParameterInfo, stepCount) == 772);
// 772 + 4 = 776 is already a multiple of 8, so the double needs no padding in front of it.
static_assert(offsetof(v3::ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(v3::ParameterInfo, unitId) == 784);
static_assert(offsetof(v3::ParameterInfo, flags) == 788);
// 788 + 4 = 792 is 99 × 8, so there is no tail padding either, and arrays of this record stay
// aligned.
static_assert(sizeof(v3::ParameterInfo) == 792);
static_assert(offsetof(v3::BusInfo, channelCount) == 8);
static_assert(offsetof(v3::BusInfo, name) == 12);
// 12 + 256 = 268, right behind the name.
static_assert(offsetof(v3::BusInfo, busType) == 268);
static_assert(offsetof(v3::BusInfo, flags) == 272);
static_assert(sizeof(v3::BusInfo) == 276);
static_assert(sizeof(v3::RoutingInfo) == 12);
static_assert(offsetof(v3::ProcessSetup, maxSamplesPerBlock) == 8);
// 16 and not 12, because the double is aligned to 8; a packed build would fail here.
static_assert(offsetof(v3::ProcessSetup, sampleRate) == 16);
static_assert(sizeof(v3::ProcessSetup) == 24);
static_assert(offsetof(v3::AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(v3::AudioBusBuffers, channelBuffers32) == 16);
// The union counts once: 16 + 8 = 24. Two separate pointers would make it 32 and misplace every
// bus after the first in the host's array.
static_assert(sizeof(v3::AudioBusBuffers) == 24);
static_assert(offsetof(v3::ProcessData, numOutputs) == 16);
// The int32 at 16 ends at 20, and pointer alignment rounds that up to 24; from here on the fields
// step by 8.
static_assert(offsetof(v3::ProcessData, inputs) == 24);
static_assert(offsetof(v3::ProcessData, outputs) == 32);
static_assert(offsetof(v3::ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(v3::ProcessData, outputParameterChanges) == 48);
static_assert(offsetof(v3::ProcessData, inputEvents) == 56);
static_assert(offsetof(v3::ProcessData, outputEvents) == 64);
static_assert(offsetof(v3::ProcessData, processContext) == 72);
static_assert(sizeof(v3::ProcessData) == 80);
static_assert(sizeof(v3::ViewRect) == 16);
static_assert(v3::speaker::kStereo == 3 && v3::speaker::kMono == (1u << 19));

namespace {

// Prints the bytes in memory order, two upper-case digits each, so the text shows the stored
// layout and not the value of the four words.
std::string hex(const v3::Uid& uid) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : uid.bytes) {
        // High half first: 0xC0 gives "C" and then "0". The unsigned type keeps the shifted value
        // within 0 to 15; a signed byte could give a negative index.
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Itanium C++ ABI: a pointer to a virtual member function holds 1 + the slot's byte offset in
// the virtual table.
template <typename F>
std::size_t slot_of(F member) {
    // Such a pointer is two words here, the function word and an adjustment to this. An ABI with
    // another representation stops at compile time instead of yielding wrong slots.
    static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t words[2];
    // A member pointer cannot be cast to an integer, so its bytes are copied.
    std::memcpy(words, &member, sizeof(words));
    // For createInstance in slot 6 the first word is 1 + 6 × 8 = 49, and (49 - 1) / 8 = 6. The
    // adjustment word is not used.
    return static_cast<std::size_t>((words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

}  // namespace

// Hosts compare ids byte by byte, so the word 0x7A4D811C must be stored as 7A 4D 81 1C. Copying it
// in native x86-64 order would give 1C 81 4D 7A, and queries for that interface would not match.
TEST(Vst3Abi, InterfaceIdsAreTheFourWordsBigEndian) {
    struct Case {
        // Refers to the interface's static constant, which outlives the table.
        const v3::Uid& uid;
        const char* expected;
    };
    const Case cases[] = {
        {v3::FUnknown::iid, "0000000000000000C000000000000046"},
        {v3::IPluginBase::iid, "22888DDB156E45AE8358B34808190625"},
        {v3::IPluginFactory::iid, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
        {v3::IPluginFactory2::iid, "0007B650F24B4C0BA464EDB9F00B2ABB"},
        {v3::IPluginFactory3::iid, "4555A2ABC1234E579B12291036878931"},
        {v3::IComponent::iid, "E831FF31F2D54301928EBBEE25697802"},
        {v3::IAudioProcessor::iid, "42043F99B7DA453CA569E79D9AAEC33D"},
        {v3::IProcessContextRequirements::iid, "2A654303EF764E3D95B5FE83730EF6D0"},
        {v3::IEditController::iid, "DCD7BBE37742448DA874AACC979C759E"},
        {v3::IEditController2::iid, "7F4EFE59F3204967AC27A3AEAFB63038"},
        {v3::IConnectionPoint::iid, "70A4156F6E6E4026989148BFAA60D8D1"},
        {v3::IBStream::iid, "C3BF6EA2309947529B6BF9901EE33E9B"},
        {v3::IParameterChanges::iid, "A47796630BB64A56B44384A8466FEB9D"},
        {v3::IParamValueQueue::iid, "01263A18ED074F6F98C9D3564686F9BA"},
        {v3::IEventList::iid, "3A2C4214346349FEB2C4F397B9695A44"},
        {v3::IComponentHandler::iid, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
        {v3::IHostApplication::iid, "58E595CCDB2D49698B6AAF8C36A664E5"},
        {v3::IPlugView::iid, "5BC32507D06049EAA6151B522B755B29"},
        {v3::IPlugFrame::iid, "367FAF01AFA946938D4DA2A0ED0882A3"},
        {v3::IPlugViewContentScaleSupport::iid, "65ED96908AC445258AADEF7A72EA703F"},
        {v3::IRunLoop::iid, "18C3536697764F1A9C5B83857A871389"},
        {v3::IEventHandler::iid, "561E65C913A0496F813A2C35654D7983"},
        {v3::ITimerHandler::iid, "10BDD94F41424774821FAD8FECA72CA9"},
    };
    // The left side is a std::string, so this compares text and not addresses. EXPECT lets the
    // loop go on after a mismatch, so one run reports every wrong id.
    for (const Case& c : cases) EXPECT_EQ(hex(c.uid), c.expected);
}

// A host calls by slot number, so a method's place matters and its name does not. Inserting or
// dropping a declaration shifts the ones after it, which is why many checks pick the last method
// of an interface.
TEST(Vst3Abi, MethodsSitInTheHostsVirtualTableSlots) {
    using namespace v3;
    // FUnknown's three methods come first in every interface.
    EXPECT_EQ(slot_of(&FUnknown::queryInterface), 0u);
    EXPECT_EQ(slot_of(&FUnknown::release), 2u);
    // Second method after FUnknown's three: 3 + 1 = 4.
    EXPECT_EQ(slot_of(&IPluginBase::terminate), 4u);
    // Fourth method of its interface: 3 + 3 = 6. The later factory versions continue at 7 and 8.
    EXPECT_EQ(slot_of(&IPluginFactory::createInstance), 6u);
    EXPECT_EQ(slot_of(&IPluginFactory2::getClassInfo2), 7u);
    EXPECT_EQ(slot_of(&IPluginFactory3::getClassInfoUnicode), 8u);
    EXPECT_EQ(slot_of(&IPluginFactory3::setHostContext), 9u);
    // Slots 3 and 4 belong to IPluginBase, so the component's own methods start at 5.
    EXPECT_EQ(slot_of(&IComponent::getControllerClassId), 5u);
    EXPECT_EQ(slot_of(&IComponent::setActive), 11u);
    EXPECT_EQ(slot_of(&IComponent::getState), 13u);
    EXPECT_EQ(slot_of(&IAudioProcessor::setBusArrangements), 3u);
    EXPECT_EQ(slot_of(&IAudioProcessor::process), 9u);
    // Eight methods fill slots 3 to 10, and this is the last.
    EXPECT_EQ(slot_of(&IAudioProcessor::getTailSamples), 10u);
    EXPECT_EQ(slot_of(&IProcessContextRequirements::getProcessContextRequirements), 3u);
    // The controller also builds on IPluginBase, hence 5 and not 3.
    EXPECT_EQ(slot_of(&IEditController::setComponentState), 5u);
    EXPECT_EQ(slot_of(&IEditController::getParamNormalized), 14u);
    EXPECT_EQ(slot_of(&IEditController::createView), 17u);
    // A low slot because IEditController2 does not extend IEditController, whose methods reach at
    // least slot 17.
    EXPECT_EQ(slot_of(&IEditController2::openAboutBox), 5u);
    EXPECT_EQ(slot_of(&IBStream::tell), 6u);
    EXPECT_EQ(slot_of(&IParameterChanges::addParameterData), 5u);
    EXPECT_EQ(slot_of(&IParamValueQueue::addPoint), 6u);
    EXPECT_EQ(slot_of(&IEventList::addEvent), 5u);
    EXPECT_EQ(slot_of(&IComponentHandler::restartComponent), 6u);
    // Not the factory's slot 6: this createInstance follows only getName.
    EXPECT_EQ(slot_of(&IHostApplication::createInstance), 4u);
    EXPECT_EQ(slot_of(&IConnectionPoint::notify), 5u);
    // Last of twelve methods: 3 + 11 = 14.
    EXPECT_EQ(slot_of(&IPlugView::checkSizeConstraint), 14u);
    EXPECT_EQ(slot_of(&IPlugView::setFrame), 12u);
    EXPECT_EQ(slot_of(&IPlugFrame::resizeView), 3u);
    EXPECT_EQ(slot_of(&IPlugViewContentScaleSupport::setContentScaleFactor), 3u);
    EXPECT_EQ(slot_of(&IRunLoop::registerTimer), 5u);
    EXPECT_EQ(slot_of(&IRunLoop::unregisterTimer), 6u);
    EXPECT_EQ(slot_of(&IEventHandler::onFDIsSet), 3u);
    EXPECT_EQ(slot_of(&ITimerHandler::onTimer), 3u);
}

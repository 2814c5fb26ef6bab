/*
 * Turns a CLAP plug-in entry into the class factory a VST3 host asks for. The first
 * get_plugin_factory call builds the one Library, whose constructor runs the entry's init and
 * reads descriptors and class records into a list. PluginFactory answers the host's queries from
 * that list, and createInstance builds a Component for the record with the requested id. Instances
 * register with the Library, whose helper thread periodically does the work of those without a run
 * loop. The Library lives until the last counted module_exit or, failing that, until the module's
 * statics are destroyed.
 */
#include "library.hpp"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#include "clap/factory/plugin-factory-info-as-vst3.h"
#include "component.hpp"
#include "kesmor/vst3/module.hpp"
#include "text.hpp"

namespace kesmor::vst3 {

using namespace vst3abi;

namespace {

// The factory ids this layer asks the entry for, in its order. Only the plug-in factory and
// the VST3 class information are used; the others are asked for and left alone.
constexpr const char* kVst3InfoIds[] = {"clap.plugin-factory-info-as-vst3/1", "clap.plugin-factory-info-as-vst3/0"};
constexpr const char* kOtherFactoryIds[] = {
    "clap.plugin-factory-info-as-auv2.draft0",
    "clap.plugin-factory-info-as-auv2-legacy/0",
    "clap.plugin-factory-info-as-aax/1",
    "org.ara-audio.ara.factory/2",
};
// Two spellings of one factory, newest first: the second is asked for only when the first gives
// null, while the list above is asked for in full.
constexpr const char* kPresetDiscoveryIds[] = {"clap.preset-discovery-factory/2",
                                               "clap.preset-discovery-factory/draft-2"};

constexpr char kSdkVersion[] = "VST 3.8.0";

// The class record hands over the id in COM GUID byte order: the first four bytes reversed,
// the next two pairs each swapped. The same permutation turns it back into text order.
Uid uid_from_guid_order(const std::uint8_t (&guid)[16]) noexcept {
    // The permutation is its own inverse, since it only swaps positions 0 with 3, 1 with 2, 4 with
    // 5 and 6 with 7. A record starting 78 56 34 12 BC 9A F0 DE becomes 12 34 56 78 9A BC DE F0,
    // and the last eight bytes stay in place.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    Uid uid{};
    for (int i = 0; i < 16; ++i) uid.bytes[i] = guid[kOrder[i]];
    return uid;
}

std::string text_or_empty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

// ---- Library ------------------------------------------------------------------------------

Library::Library(const clap_plugin_entry_t* entry, const std::string& module_path) : entry_(entry) {
    // An entry that is null, has major version 0 or lacks init leaves initialised_ false, so ok()
    // reports failure and the class list stays empty.
    if (entry_ == nullptr || entry_->clap_version.major == 0 || entry_->init == nullptr) return;
    initialised_ = entry_->init(module_path.c_str());
    if (initialised_) read_factories();
}

Library::~Library() {
    {
        // The flag changes under the mutex the helper waits with, so the helper cannot test it,
        // miss the notification and then sleep on. The inner block gives the lock back before the
        // join, because the helper needs it to leave its wait.
        std::lock_guard guard(instances_mutex_);
        helper_stop_ = true;
    }
    helper_wake_.notify_all();
    // Joining comes before deinit, as the helper may still be working on an instance until its
    // loop ends. The thread is not joinable when no activation ever started it.
    if (helper_.joinable()) helper_.join();
    if (entry_ != nullptr && entry_->deinit != nullptr) entry_->deinit();
}

// Runs once, from the constructor after a successful init. Nothing changes classes_ afterwards,
// which is why the factory methods read it without a lock.
void Library::read_factories() {
    if (entry_->get_factory == nullptr) return;
    plugin_factory_ = static_cast<const clap_plugin_factory_t*>(entry_->get_factory("clap.plugin-factory"));
    const clap_plugin_factory_as_vst3_t* info = nullptr;
    // The newer id is tried first and the first non-null answer wins; info stays null when neither
    // is known, and then no class is offered.
    for (const char* id : kVst3InfoIds) {
        info = static_cast<const clap_plugin_factory_as_vst3_t*>(entry_->get_factory(id));
        if (info != nullptr) break;
    }
    for (const char* id : kOtherFactoryIds) (void)entry_->get_factory(id);
    for (const char* id : kPresetDiscoveryIds)
        if (entry_->get_factory(id) != nullptr) break;

    if (info != nullptr) {
        vendor_ = text_or_empty(info->vendor);
        url_ = text_or_empty(info->vendor_url);
        email_ = text_or_empty(info->email_contact);
    }
    if (plugin_factory_ == nullptr || plugin_factory_->get_plugin_count == nullptr ||
        plugin_factory_->get_plugin_descriptor == nullptr)
        return;
    const std::uint32_t count = plugin_factory_->get_plugin_count(plugin_factory_);
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_plugin_descriptor_t* desc = plugin_factory_->get_plugin_descriptor(plugin_factory_, i);
        if (desc == nullptr || desc->clap_version.major == 0 || desc->id == nullptr) continue;
        // Fills a gap the factory information left, from the first descriptor with a non-empty
        // text. This happens before the class record is checked, so a descriptor that is not
        // offered can still supply the vendor or the URL.
        if (vendor_.empty()) vendor_ = text_or_empty(desc->vendor);
        if (url_.empty()) url_ = text_or_empty(desc->url);
        // A class needs its id from the class record; a descriptor without one is not offered.
        const clap_plugin_info_as_vst3_t* record =
            info != nullptr && info->get_vst3_info != nullptr ? info->get_vst3_info(info, i) : nullptr;
        // Skipped descriptors leave no hole, so a class index can differ from a descriptor index:
        // if descriptor 0 has no record, descriptor 1 becomes class 0. The record therefore keeps
        // the descriptor's id rather than its position.
        if (record == nullptr || record->component_id == nullptr) continue;
        ClassRecord cls;
        cls.cid = uid_from_guid_order(*record->component_id);
        cls.clap_id = desc->id;
        cls.name = text_or_empty(desc->name);
        cls.vendor = record->vendor != nullptr ? std::string(record->vendor) : vendor_;
        cls.version = text_or_empty(desc->version);
        cls.sub_categories = text_or_empty(record->features);
        classes_.push_back(std::move(cls));
    }
}

void Library::ensure_helper_started() {
    std::lock_guard guard(instances_mutex_);
    // A joinable helper_ means the thread already runs, so later activations return here. After a
    // failed start helper_ stays empty, and the next activation tries again.
    if (helper_.joinable() || helper_stop_) return;
    try {
        helper_ = std::thread([this] { helper_loop(); });
    } catch (...) {
        // Without the thread, instances without a run loop get no main-thread work.
    }
}

void Library::add_instance(Component* component) {
    std::lock_guard guard(instances_mutex_);
    instances_.push_back(component);
}

// Waits for a helper pass in progress, since that pass holds the same mutex. Once this returns the
// helper no longer touches the component, so it may be destroyed. A pointer that was not
// registered is ignored.
void Library::remove_instance(Component* component) {
    std::lock_guard guard(instances_mutex_);
    std::erase(instances_, component);
}

void Library::helper_loop() {
    std::unique_lock lock(instances_mutex_);
    while (!helper_stop_) {
        // An instance stays registered while the lock is held, so it cannot go away meanwhile.
        for (Component* component : instances_)
            if (!component->has_run_loop()) component->run_main_thread_work(/*from_helper=*/true);
        // The wait is the only point in the loop where the mutex is given up, so adding and
        // removing instances happens here. The period counts from the end of a pass, not from its
        // start, and the predicate ends the wait early on shutdown.
        helper_wake_.wait_for(lock, std::chrono::milliseconds(kHelperPeriodMs), [this] { return helper_stop_; });
    }
}

// ---- PluginFactory ------------------------------------------------------------------------

tresult PluginFactory::queryInterface(const TUID iid, void** obj) noexcept {
    if (obj == nullptr) return kInvalidArgument;
    if (FUnknown::iid.matches(iid) || IPluginFactory::iid.matches(iid) || IPluginFactory2::iid.matches(iid) ||
        IPluginFactory3::iid.matches(iid)) {
        // One pointer answers all four ids, and the caller owns the reference added here.
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PluginFactory::addRef() noexcept { return ++refs_; }

// Counts down but deletes nothing, because the Library holds the factory as a member. The exchange
// is tried only above zero, so a surplus release returns 0 instead of wrapping to the largest
// uint32; a failed exchange reloads current and tries again.
uint32 PluginFactory::release() noexcept {
    uint32 current = refs_.load();
    while (current > 0 && !refs_.compare_exchange_weak(current, current - 1)) {}
    return current > 0 ? current - 1 : 0;
}

tresult PluginFactory::getFactoryInfo(PFactoryInfo* info) noexcept {
    if (info == nullptr) return kInvalidArgument;
    copy_text(info->vendor, sizeof(info->vendor), library_.vendor());
    copy_text(info->url, sizeof(info->url), library_.url());
    copy_text(info->email, sizeof(info->email), library_.email());
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
}

int32 PluginFactory::countClasses() noexcept { return static_cast<int32>(library_.classes().size()); }

tresult PluginFactory::getClassInfo(int32 index, PClassInfo* info) noexcept {
    if (info == nullptr) return kInvalidArgument;
    // The negative check must come before the cast to size_t below, which would turn -1 into a
    // huge index.
    if (index < 0 || index >= countClasses()) return kInvalidArgument;
    const ClassRecord& cls = library_.classes()[static_cast<std::size_t>(index)];
    std::memcpy(info->cid, cls.cid.bytes, sizeof(info->cid));
    info->cardinality = kManyInstances;
    copy_text(info->category, sizeof(info->category), kVstAudioEffectClass);
    copy_text(info->name, sizeof(info->name), cls.name);
    return kResultOk;
}

tresult PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) noexcept {
    if (info == nullptr) return kInvalidArgument;
    if (index < 0 || index >= countClasses()) return kInvalidArgument;
    const ClassRecord& cls = library_.classes()[static_cast<std::size_t>(index)];
    std::memcpy(info->cid, cls.cid.bytes, sizeof(info->cid));
    info->cardinality = kManyInstances;
    copy_text(info->category, sizeof(info->category), kVstAudioEffectClass);
    copy_text(info->name, sizeof(info->name), cls.name);
    info->classFlags = 0;
    copy_text(info->subCategories, sizeof(info->subCategories), cls.sub_categories);
    copy_text(info->vendor, sizeof(info->vendor), cls.vendor);
    copy_text(info->version, sizeof(info->version), cls.version);
    copy_text(info->sdkVersion, sizeof(info->sdkVersion), kSdkVersion);
    return kResultOk;
}

tresult PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) noexcept {
    if (info == nullptr) return kInvalidArgument;
    if (index < 0 || index >= countClasses()) return kInvalidArgument;
    const ClassRecord& cls = library_.classes()[static_cast<std::size_t>(index)];
    std::memcpy(info->cid, cls.cid.bytes, sizeof(info->cid));
    info->cardinality = kManyInstances;
    copy_text(info->category, sizeof(info->category), kVstAudioEffectClass);
    // The 64 counts UTF-16 code units including the NUL, not bytes; sizeof on these fields would
    // give twice the capacity and let the conversion write past the end.
    utf8_to_utf16(cls.name, info->name, 64);
    info->classFlags = 0;
    copy_text(info->subCategories, sizeof(info->subCategories), cls.sub_categories);
    utf8_to_utf16(cls.vendor, info->vendor, 64);
    utf8_to_utf16(cls.version, info->version, 64);
    utf8_to_utf16(kSdkVersion, info->sdkVersion, 64);
    return kResultOk;
}

// Clears the result before the other checks, so a caller sees null on each failure that follows.
// The class id is compared in text order, and with duplicate ids the first record wins.
tresult PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) noexcept {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr) return kInvalidArgument;
    for (const ClassRecord& cls : library_.classes()) {
        if (!cls.cid.matches(cid)) continue;
        auto* component = new (std::nothrow) Component(library_, cls);
        if (component == nullptr) return kOutOfMemory;
        const tresult result = component->queryInterface(iid, obj);
        // A successful query leaves the count at the host's one reference. After a refused
        // interface this release drops the last one, and the component goes away again.
        component->release();  // the construction's reference; the host holds the one it asked for
        return result;
    }
    return kInvalidArgument;
}

tresult PluginFactory::setHostContext(FUnknown* /*context*/) noexcept { return kResultOk; }

// ---- module functions ---------------------------------------------------------------------

namespace {

// Guards the library object and the entry count; the host calls the module functions from its
// main thread, but nothing is assumed.
std::mutex g_module_mutex;
// Together with the guard below, the order of these definitions matters: statics are destroyed in
// reverse, so the guard runs while the mutex and the pointer still exist.
int g_entry_count = 0;               // ModuleEntry calls not yet matched by ModuleExit
std::unique_ptr<Library> g_library;  // created by the first GetPluginFactory

// Releases a library object the host left behind when the module is unloaded.
struct LibraryGuard {
    ~LibraryGuard() {
        std::lock_guard guard(g_module_mutex);
        g_library.reset();
    }
} g_library_guard;

// Looks up the module that contains get_plugin_factory, which gives this library's own file and
// not the host's executable. The result is empty when the lookup fails, and init then receives an
// empty path.
std::string module_path() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&get_plugin_factory), &info) != 0 && info.dli_fname != nullptr)
        return info.dli_fname;
    return {};
}

}  // namespace

bool module_entry(void* /*shared_library_handle*/) noexcept {
    std::lock_guard guard(g_module_mutex);
    ++g_entry_count;
    return true;
}

// The library is built under the module mutex, so concurrent first calls still run init once. An
// exception during construction leaves g_library empty, and a later call starts over.
IPluginFactory* get_plugin_factory() noexcept {
    try {
        std::lock_guard guard(g_module_mutex);
        // A refused init keeps its answer until the last ModuleExit releases the object.
        if (!g_library) g_library = std::make_unique<Library>(module_clap_entry(), module_path());
        if (!g_library->ok()) return nullptr;
        PluginFactory& factory = g_library->factory();
        // This reference belongs to the host, but it does not keep the Library alive: the factory
        // pointer is valid only until the last module_exit.
        factory.addRef();
        return &factory;
    } catch (...) {
        return nullptr;
    }
}

bool module_exit() noexcept {
    std::lock_guard guard(g_module_mutex);
    if (g_entry_count == 0) return false;
    // With two module_entry calls, the first exit takes the count from 2 to 1 and keeps the
    // library; the second reaches 0 and destroys it, which stops the helper. A further exit is
    // refused above, so the count never goes negative.
    if (--g_entry_count == 0) g_library.reset();
    return true;
}

}  // namespace kesmor::vst3

/*
 * Hands hosts C records whose pointers lead into texts kept in the same heap object. A request
 * takes the lock, builds its object if there is none and returns an address inside it. The VST3
 * class record is reached in two steps: the factory record carries a function pointer, and a call
 * through it comes back to the same shared object. Addresses handed out before a release must not
 * be used after it.
 */
#include "kesmor/entry/descriptor.hpp"

#include <mutex>
#include <string>

namespace kesmor::plugin {

namespace {

// The descriptor with the texts it points at.
struct OwnedDescriptor {
    // The texts must stay ahead of the pointers below: members are initialised in declaration
    // order, and record takes c_str() of each. A copy would still point into the old object's
    // texts, so the object stays where new put it.
    std::string id{kPluginId}, name{kPluginName}, vendor{kPluginVendor}, url{kPluginUrl}, version{kPluginVersion},
        description{kPluginDescription};
    std::string feature_words[3] = {"audio-effect", "stereo", "compressor"};
    const char* features[4] = {feature_words[0].c_str(), feature_words[1].c_str(), feature_words[2].c_str(), nullptr};
    clap_plugin_descriptor_t record{CLAP_VERSION_INIT, id.c_str(), name.c_str(),    vendor.c_str(),      url.c_str(),
                                    nullptr,           nullptr,    version.c_str(), description.c_str(), features};
};

struct OwnedVst3Info {
    std::string vendor{kPluginVendor}, url{kPluginUrl}, contact{kPluginContact}, sub_categories{kVst3SubCategories};
    std::uint8_t component_id[16];
    clap_plugin_info_as_vst3_t class_record{vendor.c_str(), &component_id, sub_categories.c_str()};
    clap_plugin_factory_as_vst3_t factory{vendor.c_str(), url.c_str(), contact.c_str(), &get_vst3_info};

    OwnedVst3Info() {
        const auto bytes = vst3_component_id();
        // class_record already holds the address of this array; only its bytes are filled in here.
        for (std::size_t i = 0; i < 16; ++i) component_id[i] = bytes[i];
    }

    static const clap_plugin_info_as_vst3_t* get_vst3_info(const clap_plugin_factory_as_vst3_t* factory,
                                                           std::uint32_t index) noexcept;
};

// Both records are built on first use and freed by release_descriptor_records; between the two
// every call hands out the same addresses. Any thread may ask, so the lock guards both.
std::mutex g_records_lock;
OwnedDescriptor* g_descriptor = nullptr;  // guarded by g_records_lock
OwnedVst3Info* g_vst3_records = nullptr;  // guarded by g_records_lock

const OwnedVst3Info* vst3_records() noexcept {
    try {
        std::lock_guard guard(g_records_lock);
        if (g_vst3_records == nullptr) g_vst3_records = new OwnedVst3Info();
        return g_vst3_records;
    } catch (...) {
        return nullptr;
    }
}

const clap_plugin_info_as_vst3_t* OwnedVst3Info::get_vst3_info(const clap_plugin_factory_as_vst3_t*,
                                                               std::uint32_t index) noexcept {
    // There is one class, at index 0; any other index gives null without taking the lock.
    const OwnedVst3Info* records = index == 0 ? vst3_records() : nullptr;
    return records != nullptr ? &records->class_record : nullptr;
}

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() noexcept {
    try {
        std::lock_guard guard(g_records_lock);
        if (g_descriptor == nullptr) g_descriptor = new OwnedDescriptor();
        return &g_descriptor->record;
    } catch (...) {
        // An exception leaving a noexcept function would end the process, so a failed allocation
        // gives null and the next call tries again.
        return nullptr;
    }
}

const clap_plugin_factory_as_vst3_t* vst3_info_factory() noexcept {
    const OwnedVst3Info* records = vst3_records();
    return records != nullptr ? &records->factory : nullptr;
}

void release_descriptor_records() noexcept {
    std::lock_guard guard(g_records_lock);
    delete g_descriptor;
    g_descriptor = nullptr;
    delete g_vst3_records;
    g_vst3_records = nullptr;
}

}  // namespace kesmor::plugin

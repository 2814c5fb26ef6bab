/*
 * Builds the two sets of C records that hosts read, each together with the strings its pointers
 * refer to. Each set is created on the heap at the first request and then stays at one address,
 * which keeps those pointers valid. A failed allocation comes out as null instead of an exception.
 */
#include "kesmor/plugin/descriptor.hpp"

#include <string>

namespace kesmor::plugin {

namespace {

// The descriptor with the texts it points at.
struct OwnedDescriptor {
    // Members initialise in declaration order, so the texts must stay above the pointers taken
    // from them.
    std::string id{kPluginId}, name{kPluginName}, vendor{kPluginVendor}, url{kPluginUrl},
        version{kPluginVersion}, description{kPluginDescription};
    std::string feature_words[3] = {"audio-effect", "stereo", "compressor"};
    // The closing null ends the list, which carries no count.
    const char* features[4] = {feature_words[0].c_str(), feature_words[1].c_str(), feature_words[2].c_str(), nullptr};
    // Points into this same object, so a copied or moved OwnedDescriptor would still refer to the
    // old one.
    clap_plugin_descriptor_t record{CLAP_VERSION_INIT, id.c_str(),  name.c_str(),    vendor.c_str(),      url.c_str(),
                                    nullptr,           nullptr,     version.c_str(), description.c_str(), features};
};

struct OwnedVst3Info {
    std::string vendor{kPluginVendor}, url{kPluginUrl}, contact{kPluginContact}, sub_categories{kVst3SubCategories};
    std::uint8_t component_id[16];
    clap_plugin_info_as_vst3_t class_record{vendor.c_str(), &component_id, sub_categories.c_str()};
    clap_plugin_factory_as_vst3_t factory{vendor.c_str(), url.c_str(), contact.c_str(), &get_vst3_info};

    // class_record has only taken the array's address by now, so filling it here is early enough.
    // The bytes begin P, K, E, V, u, l, i, g, from the text's VEKPlugi.
    OwnedVst3Info() {
        const auto bytes = vst3_component_id();
        for (std::size_t i = 0; i < 16; ++i) component_id[i] = bytes[i];
    }

    static const clap_plugin_info_as_vst3_t* get_vst3_info(const clap_plugin_factory_as_vst3_t* factory,
                                                          std::uint32_t index) noexcept;
};

OwnedVst3Info& vst3_records() {
    static OwnedVst3Info* records = new OwnedVst3Info();  // never freed: hosts keep the pointers
    return *records;
}

const clap_plugin_info_as_vst3_t* OwnedVst3Info::get_vst3_info(const clap_plugin_factory_as_vst3_t*,
                                                              std::uint32_t index) noexcept {
    return index == 0 ? &vst3_records().class_record : nullptr;
}

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor() noexcept {
    try {
        // If the constructor throws, the static stays uninitialised and the next call tries again.
        static OwnedDescriptor* descriptor = new OwnedDescriptor();  // never freed
        return &descriptor->record;
    } catch (...) {
        return nullptr;
    }
}

const clap_plugin_factory_as_vst3_t* vst3_info_factory() noexcept {
    try {
        return &vst3_records().factory;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace kesmor::plugin

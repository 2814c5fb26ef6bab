// The build's entry record and plug-in factory.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

#include "kesmor/framework/logger.hpp"
#include "kesmor/entry/descriptor.hpp"
#include "kesmor/entry/entry.hpp"

namespace kesmor::plugin {

namespace {

// The one plug-in, whatever factory pointer the caller hands in.
std::uint32_t factory_count(const clap_plugin_factory_t*) noexcept { return 1u; }

// Index 0 is the only valid one, in step with the count of 1; any higher index gives null.
const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t*, std::uint32_t index) noexcept {
    return index == 0 ? plugin_descriptor() : nullptr;
}

const clap_plugin_t* factory_create(const clap_plugin_factory_t*, const clap_host_t* host,
                                    const char* plugin_id) noexcept {
    if (host == nullptr || plugin_id == nullptr) return nullptr;  // no host record: nothing to build around
    const clap_plugin_descriptor_t* descriptor = plugin_descriptor();
    // The id is compared as text, not by address, so the host may pass its own copy. A null
    // descriptor means its record could not be built, and is ruled out before its id is read.
    if (descriptor == nullptr || std::string_view(plugin_id) != descriptor->id) return nullptr;
    // Building the parts allocates and can throw; an exception leaving this noexcept function
    // would terminate the host process, so it becomes a null instance.
    try {
        return framework::create_plugin_instance(host, descriptor, make_plugin_parts());
    } catch (...) {
        return nullptr;
    }
}

constexpr clap_plugin_factory_t kPluginFactory{&factory_count, &factory_descriptor, &factory_create};

}  // namespace

const clap_plugin_factory_t* plugin_factory() noexcept { return &kPluginFactory; }

namespace {

// Successful init calls not yet matched by a deinit. The build may be initialised more than
// once in a process (a host per entry, or a reloaded module around the same build); what the
// entry has built is freed when the last of them ends.
std::mutex g_init_lock;
std::uint32_t g_init_count = 0;  // guarded by g_init_lock

}  // namespace

bool entry_init(const char*) noexcept {
    framework::install_logger(framework::LogLevel::Info,
                              {kMutedLogModules[0], kMutedLogModules[1], kMutedLogModules[2], kMutedLogModules[3]});
    std::lock_guard guard(g_init_lock);
    ++g_init_count;
    return true;
}

void entry_deinit() noexcept {
    std::lock_guard guard(g_init_lock);
    if (g_init_count == 0) return;  // a deinit without its init
    if (--g_init_count == 0) release_descriptor_records();
}

const void* entry_get_factory(const char* factory_id) noexcept {
    if (factory_id == nullptr) return nullptr;
    const std::string_view id(factory_id);
    if (id == CLAP_PLUGIN_FACTORY_ID) return plugin_factory();
    if (id == CLAP_PLUGIN_FACTORY_INFO_VST3) return vst3_info_factory();
    return nullptr;
}

}  // namespace kesmor::plugin

extern "C" {
const clap_plugin_entry_t clap_entry = {
    // exported by its declaration in clap/entry.h
    CLAP_VERSION_INIT,
    [](const char* path) noexcept { return kesmor::plugin::entry_init(path); },
    []() noexcept { kesmor::plugin::entry_deinit(); },
    [](const char* id) noexcept { return kesmor::plugin::entry_get_factory(id); },
};
}

// The module's three exported functions; everything else in the module stays hidden.
#include "kesmor/vst3/module.hpp"

#define KESMOR_VST3_EXPORT extern "C" __attribute__((visibility("default")))

KESMOR_VST3_EXPORT bool ModuleEntry(void* shared_library_handle) {
    return kesmor::vst3::module_entry(shared_library_handle);
}

KESMOR_VST3_EXPORT bool ModuleExit() { return kesmor::vst3::module_exit(); }

KESMOR_VST3_EXPORT kesmor::vst3abi::IPluginFactory* GetPluginFactory() { return kesmor::vst3::get_plugin_factory(); }

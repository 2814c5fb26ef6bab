#pragma once
// The VST3 module around one statically linked plug-in entry. The three exported module
// functions of a module target call these; the entry comes from the module's binding source.

#include "clap/entry.h"
#include "kesmor/vst3abi/factory.h"

namespace kesmor::vst3 {

// Defined once per module target: the plug-in entry the module presents.
const clap_plugin_entry_t* module_clap_entry() noexcept;

bool module_entry(void* shared_library_handle) noexcept;
vst3abi::IPluginFactory* get_plugin_factory() noexcept;
bool module_exit() noexcept;

}  // namespace kesmor::vst3

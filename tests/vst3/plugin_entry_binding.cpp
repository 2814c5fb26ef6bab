// A test module that presents the plug-in build's own entry, linked in statically in place of
// the loader, so that our VST3 host reaches the real plug-in in every tree (sanitized ones too).
#include "clap/entry.h"
#include "kesmor/vst3/module.hpp"

const clap_plugin_entry_t* kesmor::vst3::module_clap_entry() noexcept { return &clap_entry; }

// The product module presents the build-selection loader's entry.
#include "kesmor/loader/loader_entry.hpp"
#include "kesmor/vst3/module.hpp"

const clap_plugin_entry_t* kesmor::vst3::module_clap_entry() noexcept { return &kesmor::loader::loader_entry; }

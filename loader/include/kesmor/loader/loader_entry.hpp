#pragma once
// The module's own plug-in entry: it chooses, materialises and loads one stored build and
// forwards init, deinit and get_factory to that build's clap_entry. Not exported from any
// shared object; the VST3 layer links it statically.

#include "clap/entry.h"

namespace kesmor::loader {

extern const clap_plugin_entry_t loader_entry;

}  // namespace kesmor::loader

#pragma once
// The build's entry: `clap_entry` (the only exported symbol of the build's shared object), its
// plug-in factory and the maker of the plug-in object for each new instance.

#include "clap/entry.h"
#include "clap/factory/plugin-factory.h"
#include "kesmor/framework/plugin_instance.hpp"

namespace kesmor::plugin {

// The parameter set, processor and editor maker of a new instance, with all parameters at their
// defaults (entry/plugin_parts.cpp).
framework::PluginParts make_plugin_parts();

// The three entry functions, as `clap_entry` holds them.
bool entry_init(const char* plugin_path) noexcept;
void entry_deinit() noexcept;
const void* entry_get_factory(const char* factory_id) noexcept;

// The plug-in factory ("clap.plugin-factory").
const clap_plugin_factory_t* plugin_factory() noexcept;

// Modules of the editor's text layout and style matching whose messages the logger drops.
inline constexpr std::string_view kMutedLogModules[] = {"gui.text.layout", "gui.text.shaping", "gui.style.match",
                                                        "gui.font.match"};

}  // namespace kesmor::plugin

#pragma once
// The build's identity as hosts see it: the plug-in descriptor and the VST3 class the VST3
// layer registers from the VST3-info factory.

#include <array>
#include <cstdint>
#include <string_view>

#include "clap/factory/plugin-factory-info-as-vst3.h"
#include "clap/plugin.h"
#include "kesmor/params/plugin_identity.hpp"

namespace kesmor::plugin {

inline constexpr std::string_view kVst3SubCategories = "Fx|Dynamics";
// The VST3 class id as text; handed out in COM GUID byte order (see vst3_component_id).
inline constexpr std::string_view kVst3ClassIdText = "VEKPluginKES-MOR";

// The descriptor: built on first use (thread-safe), the same address on every call until the
// records are released.
const clap_plugin_descriptor_t* plugin_descriptor() noexcept;

// The class id bytes in GUID order: the text's bytes 3, 2, 1, 0, then 5, 4, then 7, 6, then 8 to 15.
constexpr std::array<std::uint8_t, 16> vst3_component_id() noexcept {
    constexpr std::array<std::size_t, 16> order{3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(kVst3ClassIdText[order[i]]);
    return bytes;
}

// The VST3-info factory record ("clap.plugin-factory-info-as-vst3/0") with its class record:
// built on first use (thread-safe), kept until the records are released.
const clap_plugin_factory_as_vst3_t* vst3_info_factory() noexcept;

// Frees the descriptor and the VST3 records; the next request builds them anew. Called by the
// entry's last deinit, after which no host holds their addresses.
void release_descriptor_records() noexcept;

}  // namespace kesmor::plugin

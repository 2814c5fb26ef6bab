#pragma once
// The plug-in's identity texts: what the descriptor reports to hosts and the editor's about panel
// shows. Plain constants, so that every layer above the parameter set can read them.

#include <string_view>

#include "kesmor/version.hpp"

namespace kesmor::plugin {

inline constexpr std::string_view kPluginId = "com.vek-plugin.kes-mor";
inline constexpr std::string_view kPluginName = "KES-MOR";
inline constexpr std::string_view kPluginVendor = "VEK Plugin";
inline constexpr std::string_view kPluginUrl = "https://vek-plugin.example/kes-mor";
inline constexpr std::string_view kPluginContact = "support@vek-plugin.example";
inline constexpr std::string_view kPluginVersion = kesmor::kVersion;
inline constexpr std::string_view kPluginDescription = "Carbon mic preamp + tube opto compressor";

}  // namespace kesmor::plugin

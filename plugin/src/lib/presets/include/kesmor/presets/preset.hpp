#pragma once
// The preset record as stored in a preset file, and one entry of the editor's preset list.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kesmor/params/host_state.hpp"

namespace kesmor::plugin {

// The plug-in's reverse-domain identifier, the same text as the id of its descriptor (a test
// checks that the two agree). Preset files carry it and the reader accepts only files that carry
// exactly this text.
inline constexpr std::string_view kPresetPluginId = "com.vek-plugin.kes-mor";

// Format tag and version of the preset files this program writes.
inline constexpr std::string_view kPresetFormat = "vek-preset";
inline constexpr std::uint32_t kPresetFormatVersion = 1;

struct Preset {
    std::string format;                              // "format"
    std::uint32_t format_version = 0;                // "format_version"
    std::string plugin;                              // "plugin"
    std::string name;                                // "name"
    std::string category;                            // "category"; empty when the file has none
    std::string note;                                // "note"; shown as the tooltip in the preset bar
    std::map<std::string, StoredParamValue> params;  // "params": id -> value, byte order of the id

    bool operator==(const Preset&) const = default;
};

struct PresetEntry {
    std::string name;      // display name: the file name without its last extension
    std::string category;  // "Init" for the factory entry, "User" for the root folder, else the subfolder
    Preset preset;
    std::optional<std::filesystem::path> path;  // none for the factory entry
    bool user_flag = false;                     // false only for the factory entry

    bool operator==(const PresetEntry&) const = default;
};

// The file layout: pretty JSON, two spaces per level, keys in the record's order, no newline
// after the final brace.
std::string write_preset_json(const Preset& preset);

}  // namespace kesmor::plugin

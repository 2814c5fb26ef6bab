#pragma once
// The preset library: the preset folder, the preset list, reading and checking a preset file,
// saving and deleting, the factory preset and applying a preset to the parameters.
//
// It keeps no state: every call reads the environment and the folder afresh. Nothing throws
// and nothing logs; operations that can fail return a message text.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kesmor/common/result.hpp"
#include "kesmor/params/gui_param_setter.hpp"
#include "kesmor/params/host_state.hpp"
#include "kesmor/params/plugin_params.hpp"
#include "kesmor/presets/preset.hpp"

namespace kesmor::plugin {

struct PresetLibrary {
    PresetLibrary() = delete;

    // Folder and list.

    // <base>/VEK/KES-MOR/presets; the base is XDG_DATA_HOME when set and not empty, else
    // HOME/.local/share when HOME is set, else TMPDIR (or /tmp). Touches nothing on disk.
    static std::filesystem::path folder();
    // build_list(folder()).
    static std::vector<PresetEntry> load_list();
    // The factory entry, then every readable preset of the folder ("User") and of its
    // first-level subfolders (one category each), sorted by lower-cased category, then name.
    static std::vector<PresetEntry> build_list(const std::filesystem::path& folder);
    // Appends an entry with `category` for every readable preset file directly in `folder`;
    // returns the folder's subdirectories.
    static std::vector<std::filesystem::path> scan_folder(const std::filesystem::path& folder,
                                                          const std::string& category,
                                                          std::vector<PresetEntry>& entries);
    // Reads and checks one preset file's text.
    static Result<Preset> parse(std::string_view text);

    // Save and delete.

    // Writes <folder>/<category>/<name>.json through a hidden temporary file and a rename;
    // returns the path written.
    static Result<std::filesystem::path> save(const std::filesystem::path& folder, std::string_view category,
                                              std::string_view name, const HostState& state);
    static Preset build_record(std::string_view name, std::string_view category, const HostState& state);
    // A name that is safe as a file or folder name; may be empty.
    static std::string sanitize_name(std::string_view text);
    // Removes the entry's file, then its folder when that is now empty.
    // (`delete` itself is a keyword of the language.)
    static Result<void> delete_preset(const PresetEntry& entry);

    // Factory preset and apply.

    static Preset factory_preset();
    // Every parameter's default in its stored form, by id.
    static std::map<std::string, StoredParamValue> default_values();
    static std::vector<PresetEntry> factory_list();
    // The current state with every parameter but os, ext and power set to the preset's value,
    // or to its default when the preset lacks it.
    static HostState merge_into_state(const Preset& preset, const HostState& current);
    // One begin/set/end gesture per parameter whose target differs from its current value,
    // in table order.
    static void apply_values(const PluginParams& params, GuiParamSetter& setter,
                             const std::map<std::string, StoredParamValue>& values);
};

// The ids that presets neither store nor change: os, ext and power (whole ids, exact bytes).
bool is_excluded_from_presets(std::string_view id) noexcept;

}  // namespace kesmor::plugin

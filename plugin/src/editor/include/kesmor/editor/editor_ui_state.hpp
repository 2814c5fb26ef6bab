#pragma once
// The editor's own state, one record per plug-in instance. It is made with the instance (not
// with a window), so selection, form texts and the display values survive closing and
// reopening the window; it is never persisted. After creation it is read and written only on
// the editor thread, under the editor's lock.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "kesmor/params/gui_param_setter.hpp"
#include "kesmor/params/plugin_params.hpp"
#include "kesmor/presets/preset.hpp"

namespace kesmor::editor {

// A preset to select after a reload: (category, name), compared byte for byte.
using PresetTarget = std::pair<std::string, std::string>;

struct EditorUiState {
    std::optional<std::size_t> current_preset = 0;  // index into preset_list; 0 is "Init"
    std::optional<ImTextureID> plate_texture;       // valid in installed_for only
    std::vector<plugin::PresetEntry> preset_list;   // snapshot of the preset folder
    std::string current_category;                   // the category the preset picker lists
    std::string save_as_name;
    std::string save_as_category;
    std::string status_text;
    std::optional<const ImGuiContext*> installed_for;  // GUI context that has the font and texture
    float needle = 0.0f;                               // gain-reduction bar, dB, decays per frame
    float lamp = 0.0f;                                 // photocell lamp, dB, decays per frame
    bool about_open = false;
    bool save_as_open = false;
    bool delete_armed = false;

    // Reads the preset list from disk; every other field takes its start value.
    static EditorUiState create();

    // Applies the entry at `index` (a valid index) to the parameters and makes it current.
    void select_preset(std::size_t index, const plugin::PluginParams& params, plugin::GuiParamSetter& setter);

    // Reads the list again. With a target, the first user entry of that category and name
    // becomes current; otherwise there is no current preset and the category stays.
    void reload(const std::optional<PresetTarget>& target);

    const plugin::PresetEntry* current_entry() const;
};

}  // namespace kesmor::editor

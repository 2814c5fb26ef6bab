/*
 * Loads the preset list, applies a chosen preset to the parameters and tracks which entry is
 * selected. The selection is an index into preset_list, so replacing the list makes it stale:
 * reload clears it, then looks the target up again by category and name. current_entry turns the
 * index into a pointer into that list, which lasts only until the list next changes.
 */
#include "kesmor/editor/editor_ui_state.hpp"

#include "kesmor/params/host_state.hpp"
#include "kesmor/presets/preset_library.hpp"

namespace kesmor::editor {

using plugin::PresetLibrary;

EditorUiState EditorUiState::create() {
    EditorUiState state;
    state.preset_list = PresetLibrary::load_list();
    if (!state.preset_list.empty()) state.current_category = state.preset_list.front().category;
    return state;
}

void EditorUiState::select_preset(std::size_t index, const plugin::PluginParams& params,
                                  plugin::GuiParamSetter& setter) {
    // at() throws on a bad index, before any parameter or field has changed.
    const plugin::PresetEntry& entry = preset_list.at(index);
    const plugin::HostState snapshot = setter.current_state();
    const plugin::HostState merged = PresetLibrary::merge_into_state(entry.preset, snapshot);
    PresetLibrary::apply_values(params, setter, merged.params);
    current_preset = index;
    current_category = entry.category;
    delete_armed = false;
    status_text.clear();
}

void EditorUiState::reload(const std::optional<PresetTarget>& target) {
    preset_list = PresetLibrary::load_list();
    current_preset.reset();
    if (!target) return;
    for (std::size_t i = 0; i < preset_list.size(); ++i) {
        const plugin::PresetEntry& entry = preset_list[i];
        // With no matching user entry nothing is selected, and current_category keeps its earlier
        // value.
        if (entry.user_flag && entry.category == target->first && entry.name == target->second) {
            current_preset = i;
            current_category = entry.category;
            return;
        }
    }
}

const plugin::PresetEntry* EditorUiState::current_entry() const {
    if (!current_preset || *current_preset >= preset_list.size()) return nullptr;
    return &preset_list[*current_preset];
}

}  // namespace kesmor::editor

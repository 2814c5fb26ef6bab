#pragma once
// The preset bar in the top bar: category and preset pickers, previous and next, Save,
// Save as... (with its form), Delete and the status text. It works on EditorUiState and the
// preset library and changes parameters only through GuiParamSetter.

#include <string>
#include <string_view>
#include <vector>

#include "kesmor/editor/editor_ui_state.hpp"
#include "kesmor/params/gui_param_setter.hpp"
#include "kesmor/params/plugin_params.hpp"
#include "kesmor/presets/preset.hpp"

namespace kesmor::editor {

// The categories of the list in list order, each once (equal ignoring ASCII case, the first
// form kept), then "User" unless one of them is exactly "User".
std::vector<std::string> preset_categories(const std::vector<plugin::PresetEntry>& list);

struct PresetBar {
    // Draws the bar in the current row and handles its input.
    static void show(EditorUiState& state, plugin::GuiParamSetter& setter, const plugin::PluginParams& params);

    // The bar's actions, each as one click does it.
    static bool save_enabled(const EditorUiState& state);  // also Delete
    static void pick_category(EditorUiState& state, const std::string& category, plugin::GuiParamSetter& setter,
                              const plugin::PluginParams& params);
    static void step(EditorUiState& state, int direction, plugin::GuiParamSetter& setter,
                     const plugin::PluginParams& params);
    static void save(EditorUiState& state, plugin::GuiParamSetter& setter);
    static void open_save_as(EditorUiState& state);
    static void confirm_save_as(EditorUiState& state, plugin::GuiParamSetter& setter);
    static void cancel_save_as(EditorUiState& state);
    static void delete_clicked(EditorUiState& state);
};

}  // namespace kesmor::editor

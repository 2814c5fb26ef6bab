#pragma once
// The front panel's right-click menu (oversampling, external sidechain, window scale, about)
// and the about panel. Both draw inside floating areas that the front panel opens and closes.

#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "kesmor/editor/gui_host.hpp"
#include "kesmor/params/gui_param_setter.hpp"
#include "kesmor/params/plugin_params.hpp"

namespace kesmor::editor {

// Window sizes of the two scale choices, points.
inline constexpr plugin::EditorDimensions kSize80{1043, 324};
inline constexpr plugin::EditorDimensions kSize100{1304, 398};
// Below this width the window counts as "80 %".
inline constexpr std::uint32_t kScale80WidthLimit = 1174;

struct LabelResponse {
    bool hovered = false;
    bool clicked = false;  // primary button, this frame
    ImRect box;
};

// A text label in the family "kalam" at factor x s points.
class KalamLabel {
public:
    KalamLabel(float size_factor, float scale, std::string_view text, ImU32 colour);
    // Wraps the text to this width (points) instead of one line.
    KalamLabel& wrap(float width);
    // Lays the label out at the cursor; with `sense_click` it is a button of its own.
    LabelResponse show(bool sense_click = false);
    ImVec2 size() const;

private:
    float size_;
    std::string_view text_;
    ImU32 colour_;
    float wrap_width_ = -1.0f;
};

struct MenuItem {
    // One clickable menu line at 2.8 x s: accent when selected; red highlight and a pointing
    // hand while hovered. Whether it was clicked with the primary button this frame.
    static bool show(float s, std::string_view text, bool selected);
};

// The oversampling step shown by the menu for a plain os value.
int oversampling_step(float os_plain);

struct SettingsMenu {
    static void show(const plugin::PluginParams& params, float s, plugin::GuiParamSetter& setter, bool& close,
                     bool ext_on, bool& about_open);
};

struct AboutPanel {
    static void show(float s, bool& close, GuiHost& host);
};

}  // namespace kesmor::editor

#pragma once
// Palette, plate geometry and the small text helpers shared by the editor's pieces.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

namespace kesmor::editor {

// The front plate's size in panel units; a plate point (x, y) lies at O + s * (x, y).
inline constexpr float kPlateWidthUnits = 229.9229f;
inline constexpr float kPlateHeightUnits = 64.8862f;

// ImGui takes unmultiplied colours; colours given in premultiplied form are converted here.
constexpr ImU32 unmultiplied(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }
constexpr int unpremultiply_channel(int c, int a) { return a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a); }
constexpr ImU32 premultiplied(int r, int g, int b, int a) {
    return IM_COL32(unpremultiply_channel(r, a), unpremultiply_channel(g, a), unpremultiply_channel(b, a), a);
}

inline constexpr ImU32 kTextColour = unmultiplied(236, 230, 214);
inline constexpr ImU32 kAccent = unmultiplied(255, 143, 128);
inline constexpr ImU32 kPanelColour = unmultiplied(56, 56, 59);
inline constexpr ImU32 kInk = unmultiplied(26, 26, 27);
inline constexpr ImU32 kTagText = unmultiplied(25, 25, 27);
inline constexpr ImU32 kTagFill = premultiplied(234, 234, 232, 235);
inline constexpr ImU32 kWhite = unmultiplied(255, 255, 255);
constexpr ImU32 signal_red(int alpha) { return unmultiplied(227, 34, 28, alpha); }

// Points per panel unit for a region of w x h points; a NaN quotient is ignored.
inline float plate_scale(float w, float h) { return std::fmin(w / kPlateWidthUnits, h / kPlateHeightUnits); }

// Nearest integer, halves away from zero.
inline float nint(float x) { return std::round(x); }
// Corner radius: nint clamped to 0..255.
inline float corner_radius(float x) { return std::clamp(nint(x), 0.0f, 255.0f); }
// Inner margin: truncated, clamped to -128..127.
inline float inner_margin(float x) { return std::clamp(std::trunc(x), -128.0f, 127.0f); }
// An empty space of g points, rounded to 1/32 point.
inline float gap_points(float g) { return nint(32.0f * g) / 32.0f; }

// The font of the family "kalam", found by its name in the current font atlas; the default
// font when the atlas has none.
ImFont* kalam_font();
// [editor thread] The font of the family "kalam" for the frame being drawn (null: look it up).
void set_frame_kalam_font(ImFont* font);
ImVec2 kalam_text_size(float size, std::string_view text, float wrap_width = -1.0f);
void draw_kalam_text(ImDrawList* painter, float size, ImVec2 pos, ImU32 colour, std::string_view text,
                     float wrap_width = 0.0f);

// The colours and frame of the editor's floating areas (lists, menu, about panel).
struct FloatingFrame {
    float outline_width;
    float rounding;
    float margin;
};
// Begins a foreground floating area at `pos` (top-left, or centre when `pivot` is 0.5), not
// movable, sized to its contents and moved to lie inside [clamp_min, clamp_max]. Returns its box
// after End through `box`. The caller calls end_floating_area.
void begin_floating_area(const char* name, ImVec2 pos, ImVec2 pivot, const FloatingFrame& frame, ImVec2 clamp_min,
                         ImVec2 clamp_max);
// Ends the area and returns its screen box.
ImRect end_floating_area();

}  // namespace kesmor::editor

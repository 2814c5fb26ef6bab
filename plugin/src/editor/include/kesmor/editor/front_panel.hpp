#pragma once
// The front panel: the plate picture filling the central panel, with the knob pointers, the
// POWER lever, the gain-reduction lamp and bar, the selector texts and the value tags painted
// over it each frame. It owns the controls of eleven parameters and opens the selector lists,
// the about panel and the settings menu.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "kesmor/editor/gui_host.hpp"
#include "kesmor/core/gain_reduction_meter.hpp"
#include "kesmor/params/gui_param_setter.hpp"
#include "kesmor/params/plugin_params.hpp"

namespace kesmor::editor {

struct KnobRow {
    std::string_view label;
    plugin::ParamId param;
    float x, y, r;  // panel units
};

inline constexpr std::array<KnobRow, 7> kKnobs{{
    {"input", plugin::ParamId::Input, 20.0f, 42.8f, 7.6f},
    {"trim", plugin::ParamId::Trim, 88.0f, 44.0f, 6.4f},
    {"thresh", plugin::ParamId::Thr, 110.0f, 44.0f, 6.4f},
    {"ratio", plugin::ParamId::Ratio, 131.0f, 44.0f, 6.4f},
    {"time", plugin::ParamId::Time, 152.0f, 44.0f, 6.4f},
    {"gain", plugin::ParamId::Gain, 173.0f, 44.0f, 6.4f},
    {"mix", plugin::ParamId::Mix, 194.0f, 44.0f, 6.4f},
}};

// The parameter of a knob label; a label that matches no row selects mix.
plugin::ParamId knob_param(std::string_view label);

struct PlateBox {
    float x, y, w, h;  // panel units
};

struct SelectorRow {
    std::string_view title;
    std::string_view id;
    plugin::ParamId param;
    PlateBox left_arrow;
    PlateBox right_arrow;
    float value_x, value_y;  // centre of the value text, panel units
    ImU32 value_colour;
    std::span<const std::string_view> short_labels;
    std::span<const std::string_view> list_items;
};

extern const std::array<SelectorRow, 3> kSelectors;  // OPTO CELL, CAPSULE, FEED

// The POWER lever's pivot, panel units.
inline constexpr float kPowerX = 213.0f;
inline constexpr float kPowerY = 44.0f;

// Wrapping step of a selector with n options: direction -1 (left arrow) or +1 (right arrow).
std::uint32_t step_option(std::uint32_t current, std::uint32_t n, int direction);

// Length of the gain-reduction bar in panel units for a needle value in dB.
float gain_reduction_bar_length(float needle_db);
// "GR −6.0 dB" for 6 dB of reduction.
std::string gain_reduction_text(float needle_db);
// max(a, b) that ignores a NaN operand.
float max_ignoring_nan(float a, float b);

struct FrontPanelInputs {
    ImVec2 origin;  // top-left of the central panel
    ImVec2 size;    // its size in points
    std::optional<ImTextureID> plate_texture;
    const plugin::PluginParams& params;
    plugin::GuiParamSetter& setter;
    const plugin::GainReductionMeter& meter;
    GuiHost& host;  // draws the plate picture, opens the about panel's web address
    float& needle;
    float& lamp;
    bool& about_open;
};

struct FrontPanel {
    // Draws and handles the whole plate for one frame, inside the current (central) window.
    static void show(const FrontPanelInputs& in);
};

struct ValueTag {
    // A small light box with dark text centred on `centre`.
    static void show(ImDrawList* painter, float s, std::string_view text, ImVec2 centre);
};

struct PlateSelector {
    // Arrows, value text and list of one selector; the option chosen this frame, if any.
    static std::optional<std::uint32_t> show(const SelectorRow& row, ImVec2 origin, float s, std::uint32_t current,
                                             ImVec2 plate_min, ImVec2 plate_max);
};

}  // namespace kesmor::editor

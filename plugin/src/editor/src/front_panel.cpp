/*
 * Draws the plate's controls each frame and turns mouse input on them into parameter changes.
 * FrontPanel::show derives one scale from the panel size, paints the background, then runs each
 * control over it, passing positions in plate units through Geometry. Changes leave through the
 * setter inside a begin/end gesture; PlateSelector only reports a choice, which its caller sends.
 * What must last between frames sits either in ImGui's window storage (knob drags, open lists,
 * menu position) or behind the references in FrontPanelInputs (needle, lamp, about_open).
 */
#include "kesmor/editor/front_panel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kesmor/editor/editor_style.hpp"
#include "kesmor/editor/settings_menu.hpp"

namespace kesmor::editor {

using plugin::ParamId;

namespace {

// The selectors' texts, one per option of their parameter.
constexpr auto kCellLabels = std::to_array<std::string_view>(
    {"VTL5C3", "VTL5C1", "VTL5C2", "NSL-32SR3", "3WK 163 41", "3WK 163 43", "3WK 163 81", "LT 2001"});
constexpr auto kCapsuleLabels = std::to_array<std::string_view>(
    {"T1", "F1", "387", "No. 16", "No. 13C", "4 FE 560 01", "4 FE 560 07", "RLA 204", "MK-16", "MM-2"});
// The longer texts for the opened list; the short ones above stand on the plate. One index names
// the same option in both arrays, so they must be reordered together.
constexpr auto kCapsuleItems =
    std::to_array<std::string_view>({"T1", "F1", "387 push-pull", "Inset No. 16", "Inset No. 13C", "4 FE 560 01",
                                     "4 FE 560 07", "RLA 204", "MK-16", "MM-2"});
constexpr auto kFeedLabels =
    std::to_array<std::string_view>({"5.1 V", "20.5 V", "25 mA", "50 V", "60 V", "2.8 V", "12 V"});
constexpr auto kFeedItems =
    std::to_array<std::string_view>({"5.1 V / 560 ohm", "20.5 V / 513 ohm", "25 mA constant current", "50 V / 30 mA",
                                     "60 V / 40 mA", "2.8 V / 56 mA", "12 V / 17.5 mA"});
// The parameter's index selects the text directly, so the order must follow the options as well;
// the asserts compare only the counts.
static_assert(kCellLabels.size() == plugin::kPhotocellOptions.size(), "one photocell text per option");
static_assert(kCapsuleLabels.size() == plugin::kCapsuleOptions.size() &&
                  kCapsuleItems.size() == plugin::kCapsuleOptions.size(),
              "one capsule text per option");
static_assert(kFeedLabels.size() == plugin::kFeedOptions.size() && kFeedItems.size() == plugin::kFeedOptions.size(),
              "one feed text per option");

// Gain-reduction bar: 122 units long, its 0 mark at x = 213; 12 dB fill 55 % of it.
constexpr float kBarLength = 122.0f;  // units
constexpr float kBarZeroX = 213.0f;   // units
constexpr float kBarKneeDb = 12.0f;   // dB
constexpr float kBarFullDb = 40.0f;   // dB
constexpr float kBarKneeShare = 0.55f;

// Per-frame decay of the two gain-reduction displays.
constexpr float kLampDecay = 0.85f;
// Both factors apply once per drawn frame, so the fall follows the frame rate. Ten frames after a
// 12 dB peak with no new input, the lamp holds about 2.4 dB and the needle about 5.2 dB.
constexpr float kNeedleDecay = 0.92f;

// Knob drag: normalized change per point of vertical travel; Shift slows it tenfold.
constexpr float kDragPerPoint = 0.005f;
// A full sweep takes 200 points of travel, or 2000 with Shift held.
constexpr float kFineDragFactor = 0.1f;

// Maps plate units to screen points. With origin (0, 28) and s = 4, at(213, 12) gives (852, 76).
// Only positions go through at(); lengths, radii and line widths have to be multiplied by s on
// their own.
struct Geometry {
    ImVec2 origin;
    float s;
    ImVec2 at(float x, float y) const { return ImVec2(origin.x + s * x, origin.y + s * y); }
};

ImVec2 operator+(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }
ImVec2 scaled(ImVec2 v, float k) { return ImVec2(v.x * k, v.y * k); }

bool any_mouse_clicked() {
    return ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
           ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
}

// A line with round ends: the segment and a filled circle of radius `cap` at each end.
void capped_line(ImDrawList* painter, ImVec2 a, ImVec2 b, float width, float cap, ImU32 colour) {
    painter->AddLine(a, b, colour, width);
    painter->AddCircleFilled(a, cap, colour);
    painter->AddCircleFilled(b, cap, colour);
}

// A complete edit in one call, for clicks. A knob drag can't use it, because its gesture stays
// open over many frames.
void gesture(plugin::GuiParamSetter& setter, ParamId id, float normalized) {
    setter.begin_gesture(id);
    setter.set_normalized(id, normalized);
    setter.end_gesture(id);
}

// A hit box of the current window: hovered / held / pressed (primary click released on it).
struct Hit {
    bool hovered = false;
    bool held = false;
    bool pressed = false;
};

// ItemAdd registers the box under its id without moving the layout cursor, so controls can sit
// anywhere on the plate. The id must be unique within the window, or two boxes would share one
// active state.
Hit hit_box(const ImRect& box, ImGuiID id) {
    Hit hit;
    ImGui::ItemAdd(box, id);
    hit.pressed = ImGui::ButtonBehavior(box, id, &hit.hovered, &hit.held);
    return hit;
}

// Handles one knob: the drag is read from ImGui's active item, and the value is computed from
// where the drag began plus the travel since then. The pointer and the value tag are drawn last.
void show_knob(const KnobRow& row, const Geometry& g, const FrontPanelInputs& in) {
    ImGuiContext& ctx = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiIO& io = ImGui::GetIO();
    const ParamId param = knob_param(row.label);
    const ImVec2 centre = g.at(row.x, row.y);
    const float half = 1.2f * row.r * g.s;
    const ImRect box(ImVec2(centre.x - half, centre.y - half), ImVec2(centre.x + half, centre.y + half));
    // The end pointer is passed because a string_view need not be zero-terminated.
    const ImGuiID id = window->GetID(row.label.data(), row.label.data() + row.label.size());

    ImGui::ItemAdd(box, id);
    // Hovering is tested ahead of ButtonBehavior, since the double click must be known before a
    // press can make the knob the active item.
    bool hovered = ImGui::ItemHoverable(box, id);
    // the second press of a double click sets the default and starts no drag
    const bool double_clicked = hovered && io.MouseDoubleClicked[ImGuiMouseButton_Left];
    if (!double_clicked) {
        bool held = false;
        ImGui::ButtonBehavior(box, id, &hovered, &held);
    }
    // Comparing the active id of this frame with that of the previous one yields the two edges of
    // a drag. Each edge is seen in a single frame, which pairs every begin_gesture with an
    // end_gesture.
    const bool dragging = ctx.ActiveId == id;
    const bool drag_started = dragging && ctx.ActiveIdPreviousFrame != id;
    const bool drag_stopped = !dragging && ctx.ActiveIdPreviousFrame == id;

    if (drag_started) in.setter.begin_gesture(param);
    if (dragging) {
        // The factor scales each frame's movement, not the total, so pressing or releasing Shift
        // in the middle of a drag causes no jump.
        const float factor = io.KeyShift ? kFineDragFactor : 1.0f;
        const float dy = io.MouseDelta.y * factor;
        ImGuiStorage* memory = ImGui::GetStateStorage();
        ImGui::PushID(row.label.data(), row.label.data() + row.label.size());
        const ImGuiID record = ImGui::GetID("tah");
        ImGui::PopID();
        const ImGuiID start_key = ImHashStr("start", 0, record);
        const ImGuiID moved_key = ImHashStr("moved", 0, record);
        const ImGuiID exists_key = ImHashStr("exists", 0, record);
        // A new drag overwrites what the previous one left in storage. The exists flag covers a
        // drag for which no record has been stored yet, where the start would otherwise read as 0.
        if (drag_started || !memory->GetBool(exists_key)) {
            memory->SetFloat(start_key, in.params.normalized(param));
            memory->SetFloat(moved_key, 0.0f);
            memory->SetBool(exists_key, true);
        }
        const float start = memory->GetFloat(start_key);
        const float moved = memory->GetFloat(moved_key) + dy;
        memory->SetFloat(moved_key, moved);
        // Screen y grows downwards, so an upward drag has negative travel and raises the value:
        // from 0.5, moving up 40 points gives 0.5 + 0.005 * 40 = 0.7, or 0.52 with Shift. The
        // total itself isn't clamped, so travel beyond an end has to be taken back before the
        // value moves again.
        in.setter.set_normalized(param, std::clamp(start - kDragPerPoint * moved, 0.0f, 1.0f));
    }
    if (drag_stopped) in.setter.end_gesture(param);
    if (double_clicked) gesture(in.setter, param, in.params.default_normalized(param));

    // pointer, clockwise from straight up over 270 degrees
    ImDrawList* painter = window->DrawList;
    // 0 points to -135 degrees, 0.5 straight up and 1 to +135 degrees. The cosine is negated below
    // because y grows downwards.
    const float theta = (in.params.normalized(param) * 270.0f - 135.0f) * static_cast<float>(M_PI) / 180.0f;
    const ImVec2 dir(std::sin(theta), -std::cos(theta));
    const float width = 0.13f * row.r * g.s;
    capped_line(painter, centre + scaled(dir, row.r * 0.18f * g.s), centre + scaled(dir, row.r * 0.8f * g.s), width,
                width * 0.5f, kInk);

    // The dragging test keeps the tag up after the mouse has left the knob's box.
    if (hovered || dragging) {
        ValueTag::show(painter, g.s, in.params.text(param), g.at(row.x, row.y + row.r + 4.6f));
    }
}

// Toggles the power parameter and draws its lever. The state is read before the click is handled,
// so the lever is drawn in its old position during the frame of the click.
void show_power(const Geometry& g, const FrontPanelInputs& in) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 centre = g.at(kPowerX, kPowerY);
    const ImRect box(ImVec2(centre.x - 5.0f * g.s, centre.y - 8.0f * g.s),
                     ImVec2(centre.x + 5.0f * g.s, centre.y + 8.0f * g.s));
    const Hit hit = hit_box(box, window->GetID("power"));
    const bool on = in.params.get_bool(ParamId::Power);
    if (hit.pressed) gesture(in.setter, ParamId::Power, on ? 0.0f : 1.0f);

    ImDrawList* painter = window->DrawList;
    // Smaller y is higher on the screen, so -1 puts the lever's free end 6 units above its pivot.
    const float d = on ? -1.0f : 1.0f;  // lever up towards ON while on
    const float s = g.s;
    const ImVec2 a = g.at(kPowerX, kPowerY);
    const ImVec2 b = g.at(kPowerX, kPowerY + 6.0f * d);
    painter->AddLine(a + ImVec2(0.8f * s, 1.0f * s), b + ImVec2(1.0f * s, 1.3f * s), unmultiplied(85, 80, 72, 70),
                     2.4f * s);
    // Painted from back to front over the shadow: a 3.3 unit ink line, a 2.4 unit light line that
    // leaves the ink as a rim, then a thin highlight. Another order would hide the narrower lines.
    capped_line(painter, a, b, 3.3f * s, 1.65f * s, kInk);
    capped_line(painter, a, b, 2.4f * s, 1.2f * s, unmultiplied(201, 204, 208));
    capped_line(painter, a + ImVec2(-0.4f * s, 0.0f), b + ImVec2(-0.4f * s, -0.2f * d * s), 0.5f * s, 0.25f * s,
                unmultiplied(244, 245, 246));
    painter->AddCircleFilled(a, 1.2f * s, kInk);
    painter->AddCircleFilled(a, 0.8f * s, unmultiplied(211, 214, 217));
}

// Blends from base at b = 0 to base + gain at b = 1, for example 43 to 227 for the outer red. The
// clamp keeps the result within a colour byte.
int lamp_channel(float base, float gain, float b) {
    return static_cast<int>(std::clamp(base + gain * b, 0.0f, 255.0f));
}

void show_lamp(const Geometry& g, const FrontPanelInputs& in) {
    // Rises at once to a higher reading and otherwise falls by the decay factor: a stored 10
    // becomes 8.5 when the meter reads 0. The result is kept for the next frame.
    in.lamp = max_ignoring_nan(in.meter.load(), in.lamp * kLampDecay);
    // Full brightness is reached at 12 dB. The exponent lifts small readings, so 3 dB gives
    // 0.25^0.6, about 0.44, instead of 0.25.
    const float b = std::pow(std::clamp(in.lamp / 12.0f, 0.0f, 1.0f), 0.6f);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 centre = g.at(57.7f, 12.2f);
    painter->AddCircleFilled(centre, 1.45f * g.s,
                             unmultiplied(lamp_channel(43, 184, b), lamp_channel(11, 23, b), lamp_channel(10, 18, b)));
    painter->AddCircleFilled(centre, 0.85f * g.s,
                             unmultiplied(lamp_channel(43, 212, b), lamp_channel(11, 63, b), lamp_channel(10, 50, b)));
}

// Uses the same rise and fall as the lamp, but with its own stored value and a slower decay, so
// the two displays can differ.
void show_bar(const Geometry& g, const FrontPanelInputs& in) {
    in.needle = max_ignoring_nan(in.meter.load(), in.needle * kNeedleDecay);
    // Only the drawn value is limited. The stored needle may exceed 40 dB, and the bar then stays
    // full until the decay brings it below that.
    const float v = std::clamp(in.needle, 0.0f, kBarFullDb);
    const float length = gain_reduction_bar_length(v);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const float s = g.s;
    if (length > 0.05f) {
        struct Layer {
            float x0_inset, x1_inset, y0, y1, radius;
            ImU32 fill;
        };
        // Stacked from a wide, faint glow to a thin, bright core. Each layer is centred on y =
        // 12.2 and its radius is half its height, so a layer that changes height needs a new
        // radius too.
        const std::array<Layer, 5> layers{{
            {0.0f, 0.0f, 10.28f, 14.12f, 1.92f, signal_red(45)},
            {0.0f, 0.0f, 11.0f, 13.4f, 1.2f, signal_red(120)},
            {0.0f, 0.0f, 11.456f, 12.944f, 0.744f, signal_red(210)},
            {0.0f, 0.0f, 11.648f, 12.752f, 0.552f, kAccent},
            {0.6f, 0.6f, 11.96f, 12.44f, 0.24f, unmultiplied(255, 232, 226)},
        }};
        for (const Layer& layer : layers) {
            // The right end stays near the 0 mark and the bar grows to the left.
            const float x0 = kBarZeroX - length + layer.x0_inset;
            const float x1 = kBarZeroX - layer.x1_inset;
            // a bar shorter than the innermost layer's two insets leaves that layer no width;
            // ImGui would draw the reversed box, past the 0 mark
            if (x0 >= x1) continue;
            painter->AddRectFilled(g.at(x0, layer.y0), g.at(x1, layer.y1), layer.fill, corner_radius(layer.radius * s));
        }
    }
    const ImRect readout(g.at(87.0f, 9.2f), g.at(213.0f, 15.2f));
    // The window test keeps the tag away while another window, such as an open list, lies under
    // the mouse.
    if (ImGui::IsWindowHovered() && readout.Contains(ImGui::GetIO().MousePos)) {
        ValueTag::show(painter, s, gain_reduction_text(v), g.at(152.0f, 21.7f));
    }
}

// Toggles the about panel from the logo and closes it on a click elsewhere. The logo's hit box
// takes its width from the measured text, so it follows the font and the scale.
void show_logo_and_about(const Geometry& g, const FrontPanelInputs& in) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float s = g.s;
    const ImVec2 corner = g.at(7.0f, 5.88f);
    const float width = kalam_text_size(8.4f * s, "VEK").x;
    const ImRect logo(corner, ImVec2(corner.x + width, corner.y + 7.56f * s));
    const Hit hit = hit_box(logo, window->GetID("logo"));
    if (hit.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (hit.pressed) in.about_open = !in.about_open;
    if (!in.about_open) return;

    const ImVec2 region_centre(in.origin.x + in.size.x * 0.5f, in.origin.y + in.size.y * 0.5f);
    const FloatingFrame frame{0.35f * s, corner_radius(1.2f * s), inner_margin(2.6f * s)};
    begin_floating_area("##nellow-about", region_centre, ImVec2(0.5f, 0.5f), frame, ImVec2(0.0f, 0.0f),
                        ImGui::GetIO().DisplaySize);
    bool close = false;
    AboutPanel::show(s, close, in.host);
    const ImRect area = end_floating_area();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The logo is left out because it toggles by itself on release: closing here on the press
    // would make that release open the panel again.
    if (close || (any_mouse_clicked() && !area.Contains(mouse) && !logo.Contains(mouse))) in.about_open = false;
}

// Opens the settings menu at a right click and keeps it there over later frames. The open flag and
// the position live in the window's storage under keys derived from one id.
void show_settings_menu(const Geometry& g, const FrontPanelInputs& in) {
    ImGuiIO& io = ImGui::GetIO();
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("nellow-prave-menu");
    const ImGuiID open_key = ImHashStr("open", 0, key);
    const ImGuiID x_key = ImHashStr("x", 0, key);
    const ImGuiID y_key = ImHashStr("y", 0, key);
    const ImVec2 region_max(in.origin.x + in.size.x, in.origin.y + in.size.y);
    const ImVec2 mouse = io.MousePos;
    const bool inside =
        mouse.x >= in.origin.x && mouse.x <= region_max.x && mouse.y >= in.origin.y && mouse.y <= region_max.y;
    std::optional<ImVec2> position;
    // A new right click comes before the stored position, so it moves a menu that is already open.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && inside) {
        position = mouse;
    } else if (memory->GetBool(open_key)) {
        position = ImVec2(memory->GetFloat(x_key), memory->GetFloat(y_key));
    }
    if (!position) {
        memory->SetBool(open_key, false);
        return;
    }
    const float s = g.s;
    const FloatingFrame frame{0.35f * s, corner_radius(1.2f * s), inner_margin(1.4f * s)};
    begin_floating_area("##nellow-prave-menu", *position, ImVec2(0.0f, 0.0f), frame, in.origin, region_max);
    bool close = false;
    SettingsMenu::show(in.params, s, in.setter, close, in.params.get_bool(ParamId::Ext), in.about_open);
    const ImRect area = end_floating_area();
    // Only a left click outside closes the menu, since a right click on the panel places it anew.
    // Returning here skips the writes below, which would mark it open again.
    if (close || (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !area.Contains(mouse))) {
        memory->SetBool(open_key, false);
        return;
    }
    memory->SetBool(open_key, true);
    memory->SetFloat(x_key, position->x);
    memory->SetFloat(y_key, position->y);
}

}  // namespace

// Each row's id keys its hit boxes, its list window and its stored open flag, so ids must differ
// between rows. The value is centred between the arrows: for the cell, the left box ends at 49.1 +
// 4.8 = 53.9 and the right one starts at 70.1, which gives 62.0.
const std::array<SelectorRow, 3> kSelectors{{
    {"OPTO CELL",
     "cell",
     ParamId::Opto,
     {49.1f, 15.8f, 4.8f, 5.0f},
     {70.1f, 15.8f, 4.8f, 5.0f},
     62.0f,
     19.4f,
     kTextColour,
     kCellLabels,
     kCellLabels},
    {"CAPSULE",
     "caps",
     ParamId::Caps,
     {40.6f, 36.6f, 4.8f, 5.0f},
     {70.6f, 36.6f, 4.8f, 5.0f},
     58.0f,
     40.2f,
     kAccent,
     kCapsuleLabels,
     kCapsuleItems},
    {"FEED",
     "feed",
     ParamId::Feed,
     {40.6f, 47.6f, 4.8f, 5.0f},
     {70.6f, 47.6f, 4.8f, 5.0f},
     58.0f,
     51.2f,
     kAccent,
     kFeedLabels,
     kFeedItems},
}};

// Finds the parameter by an exact match on the label; a label not in the table yields Mix.
// show_knob passes labels taken from the same table, so it gets a match.
ParamId knob_param(std::string_view label) {
    for (const KnobRow& row : kKnobs) {
        if (row.label == label) return row.param;
    }
    return ParamId::Mix;
}

// Steps with wrap-around: with n = 8, going back from 0 gives 7 and going forward from 7 gives 0.
// An out-of-range current counts as 0, and n = 0 returns early to avoid a modulo by zero.
std::uint32_t step_option(std::uint32_t current, std::uint32_t n, int direction) {
    if (n == 0) return 0;
    if (current >= n) current = 0;
    // Adding n - 1 steps back without letting the unsigned value drop below zero.
    return direction < 0 ? (n - 1 + current) % n : (current + 1) % n;
}

float gain_reduction_bar_length(float needle_db) {
    const float v = std::clamp(needle_db, 0.0f, kBarFullDb);
    if (v <= kBarKneeDb) return kBarLength * kBarKneeShare * v / kBarKneeDb;
    return kBarLength * (kBarKneeShare + (1.0f - kBarKneeShare) * (v - kBarKneeDb) / (kBarFullDb - kBarKneeDb));
}

std::string gain_reduction_text(float needle_db) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.1f", static_cast<double>(needle_db));
    return std::string("GR \xE2\x88\x92") + digits + " dB";
}

// fmax returns the other operand when one is NaN. This matters because lamp and needle feed back
// into themselves: a NaN once stored would survive every decay step.
float max_ignoring_nan(float a, float b) { return std::fmax(a, b); }

void ValueTag::show(ImDrawList* painter, float s, std::string_view text, ImVec2 centre) {
    const float size = 3.0f * s;
    const ImVec2 text_size = kalam_text_size(size, text);
    // Leaves one unit of padding at the left and right and 0.3 units above and below; the text
    // offset further down has to match.
    const ImVec2 box_size(text_size.x + 2.0f * s, text_size.y + 0.6f * s);
    const ImVec2 corner(centre.x - box_size.x * 0.5f, centre.y - box_size.y * 0.5f);
    painter->AddRectFilled(corner, corner + box_size, kTagFill, corner_radius(s));
    draw_kalam_text(painter, size, corner + ImVec2(s, 0.3f * s), kTagText, text);
}

// Draws one selector and returns an index only in a frame where the user chose something. It
// changes no parameter itself; current is the caller's value and the open flag is the only thing
// stored here.
std::optional<std::uint32_t> PlateSelector::show(const SelectorRow& row, ImVec2 origin, float s, std::uint32_t current,
                                                 ImVec2 plate_min, ImVec2 plate_max) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* painter = window->DrawList;
    const Geometry g{origin, s};
    const auto n = static_cast<std::uint32_t>(row.short_labels.size());
    // current indexes short_labels below, so a value out of range falls back to the first label.
    // The row needs at least one label.
    if (current >= n) current = 0;
    std::optional<std::uint32_t> chosen;

    ImGui::PushID(row.id.data(), row.id.data() + row.id.size());
    for (const int direction : {-1, 1}) {
        const PlateBox& arrow = direction < 0 ? row.left_arrow : row.right_arrow;
        const ImRect box(g.at(arrow.x, arrow.y), g.at(arrow.x + arrow.w, arrow.y + arrow.h));
        const Hit hit = hit_box(box, window->GetID(direction < 0 ? "left" : "right"));
        if (hit.hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            const ImVec2 c = box.GetCenter();
            const float apex = direction < 0 ? -1.2f * s : 1.2f * s;
            painter->AddTriangleFilled(ImVec2(c.x + apex, c.y + 0.4f * s),
                                       ImVec2(c.x - apex, c.y + 0.4f * s - 1.6f * s),
                                       ImVec2(c.x - apex, c.y + 0.4f * s + 1.6f * s), kAccent);
        }
        if (hit.pressed) chosen = step_option(current, n, direction);
    }

    const std::string_view label = row.short_labels[current];
    const float text_size = 3.0f * s;
    const ImVec2 size = kalam_text_size(text_size, label);
    const ImVec2 centre = g.at(row.value_x, row.value_y - 1.1f);
    const ImRect text_box(ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f),
                          ImVec2(centre.x + size.x * 0.5f, centre.y + size.y * 0.5f));
    const ImRect value_hit(ImVec2(text_box.Min.x - s, text_box.Min.y - s),
                           ImVec2(text_box.Max.x + s, text_box.Max.y + s));
    const Hit value = hit_box(value_hit, window->GetID("meno"));
    ImGui::PopID();

    ImGuiStorage* memory = ImGui::GetStateStorage();
    ImGui::PushID("nellow-menu");
    // Hashed under a separate scope, so the flag's key differs from the ids of the hit boxes.
    const ImGuiID open_key = ImGui::GetID(row.id.data(), row.id.data() + row.id.size());
    ImGui::PopID();
    bool open = memory->GetBool(open_key);
    if (value.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (value.pressed) open = !open;
    const ImU32 colour = value.hovered ? kWhite : (open ? kAccent : row.value_colour);
    draw_kalam_text(painter, text_size, text_box.Min, colour, label);

    if (open) {
        std::optional<std::uint32_t> picked;
        std::string name = "##nellow-menu-";
        name.append(row.id);
        const FloatingFrame frame{0.35f * s, corner_radius(1.2f * s), inner_margin(1.4f * s)};
        begin_floating_area(name.c_str(), ImVec2(centre.x - 20.0f * s, value_hit.Max.y), ImVec2(0.0f, 0.0f), frame,
                            plate_min, plate_max);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.3f * s));
        KalamLabel(2.6f, s, row.title, kAccent).show();
        for (std::uint32_t i = 0; i < row.list_items.size(); ++i) {
            const LabelResponse item =
                KalamLabel(2.8f, s, row.list_items[i], i == current ? kAccent : kTextColour).show(true);
            if (item.hovered) {
                ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(item.box.Min.x - 0.3f * s, item.box.Min.y - 0.3f * s),
                                                          ImVec2(item.box.Max.x + 0.3f * s, item.box.Max.y + 0.3f * s),
                                                          signal_red(40), corner_radius(0.6f * s));
            }
            if (item.clicked) {
                // Clicking the current item closes the list but reports no choice, so the caller
                // sends no gesture for an unchanged value.
                if (i != current) picked = i;
                open = false;
            }
        }
        ImGui::PopStyleVar();
        const ImRect area = end_floating_area();
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        // The value text is excluded for the same reason as the logo: its own release toggles the
        // list, which a close on the press would turn into a reopening.
        if (open && any_mouse_clicked() && !area.Contains(mouse) && !value_hit.Contains(mouse)) open = false;
        if (picked) chosen = picked;
    }
    // Written last, because the value text, an item and an outside click can each change the flag
    // during the frame.
    memory->SetBool(open_key, open);
    return chosen;
}

// Lays out and runs the whole plate. The background has to come first, since the controls paint
// into the same draw list and would be covered by it.
void FrontPanel::show(const FrontPanelInputs& in) {
    const float s = plate_scale(in.size.x, in.size.y);
    const Geometry g{in.origin, s};
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 plate_max = g.at(kPlateWidthUnits, kPlateHeightUnits);

    // The panel colour fills only what the plate leaves free (the central panel draws no fill of
    // its own beneath the opaque plate, which would cost a software renderer a pass per frame).
    const ImVec2 panel_max = in.origin + in.size;
    if (in.plate_texture) {
        in.host.draw_picture(painter, *in.plate_texture, in.origin, plate_max);
        // The right strip takes the panel's full height and the bottom strip stops at the plate's
        // right edge, so the two don't overlap. A strip with no extent is skipped.
        if (plate_max.x < panel_max.x)
            in.host.fill_opaque(painter, ImVec2(plate_max.x, in.origin.y), panel_max, kPanelColour);
        if (plate_max.y < panel_max.y)
            in.host.fill_opaque(painter, ImVec2(in.origin.x, plate_max.y), ImVec2(plate_max.x, panel_max.y),
                                kPanelColour);
    } else {
        in.host.fill_opaque(painter, in.origin, panel_max, kPanelColour);
    }
    for (const KnobRow& row : kKnobs) show_knob(row, g, in);
    show_power(g, in);
    show_lamp(g, in);
    for (const SelectorRow& row : kSelectors) {
        const std::optional<std::uint32_t> chosen =
            PlateSelector::show(row, in.origin, s, in.params.get_index(row.param), in.origin, plate_max);
        // The selector reports a plain option index, while the setter expects a normalized value.
        if (chosen) gesture(in.setter, row.param, plugin::plain_to_normalized(row.param, static_cast<float>(*chosen)));
    }
    show_logo_and_about(g, in);
    show_bar(g, in);
    show_settings_menu(g, in);
}

}  // namespace kesmor::editor

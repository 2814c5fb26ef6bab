/*
 * Draws the settings menu and the about panel from text labels. KalamLabel measures its text,
 * reserves the space with ImGui, senses a click if asked to and draws; MenuItem adds the selected
 * colour and the hover effect. Changes leave through the parameter setter as complete gestures,
 * through a size request on the editor state or, for the link, through the host. Lengths derive
 * from the scale s, so the panels grow with it. Closing is reported through the close flag, which
 * the caller has to act on.
 */
#include "kesmor/editor/settings_menu.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "kesmor/editor/editor_style.hpp"
#include "kesmor/params/host_state.hpp"
#include "kesmor/params/plugin_identity.hpp"

namespace kesmor::editor {

using plugin::ParamId;

namespace {

constexpr std::string_view kDescription =
    "The signal first passes a carbon microphone capsule with its supply and a one-transistor preamp, then a "
    "tube opto compressor. Both are calculated as circuits, component by component: the carbon granules heat up "
    "and change their resistance, the photocell follows the light slowly and remembers it. Capsule, supply and "
    "photocell are selectable; MIX blends the result with the untouched input.";

constexpr ImU32 kDim = premultiplied(130, 127, 118, 140);
constexpr ImU32 kDescriptionColour = premultiplied(201, 196, 182, 217);

// Moves the layout cursor down by a gap of g points (on top of the usual item spacing).
void add_gap(float g) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorPos.y += gap_points(g);
}

// Grows the box by 0.3 s on each side, 3 points at a scale of 10. MenuItem calls this after
// drawing the label, so it lies over the text.
void highlight(const ImRect& box, float s) {
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(box.Min.x - 0.3f * s, box.Min.y - 0.3f * s),
                                              ImVec2(box.Max.x + 0.3f * s, box.Max.y + 0.3f * s), signal_red(40),
                                              corner_radius(0.6f * s));
}

std::string_view without_scheme(std::string_view url) {
    const std::size_t at = url.find("://");
    return at == std::string_view::npos ? url : url.substr(at + 3);
}

}  // namespace

KalamLabel::KalamLabel(float size_factor, float scale, std::string_view text, ImU32 colour)
    : size_(size_factor * scale), text_(text), colour_(colour) {}

// Returns the label for chaining. The width serves both the measuring and the drawing, so the box
// fits the wrapped text.
KalamLabel& KalamLabel::wrap(float width) {
    wrap_width_ = width;
    return *this;
}

ImVec2 KalamLabel::size() const { return kalam_text_size(size_, text_, wrap_width_); }

LabelResponse KalamLabel::show(bool sense_click) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    LabelResponse response;
    const ImVec2 extent = size();
    response.box =
        ImRect(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + extent.x, window->DC.CursorPos.y + extent.y));
    ImGui::ItemSize(extent);
    // The ID comes from the text, so clickable labels in one ID scope need different texts. A
    // label that doesn't sense clicks gets 0, ImGui's value for an item without an ID.
    const ImGuiID id = sense_click ? window->GetID(text_.data(), text_.data() + text_.size()) : 0;
    // ItemSize has already moved the cursor on, so a label clipped from view still takes its
    // space; it returns with its box but isn't drawn.
    if (!ImGui::ItemAdd(response.box, id)) return response;
    if (sense_click) {
        bool held = false;
        response.clicked = ImGui::ButtonBehavior(response.box, id, &response.hovered, &held);
    }
    draw_kalam_text(window->DrawList, size_, response.box.Min, colour_, text_, wrap_width_);
    return response;
}

bool MenuItem::show(float s, std::string_view text, bool selected) {
    const LabelResponse response = KalamLabel(2.8f, s, text, selected ? kAccent : kTextColour).show(true);
    if (response.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        highlight(response.box, s);
    }
    return response.clicked;
}

// Turns the plain value into an index of the three menu rows: 0.4 gives 0, 1.0 gives 1, 1.5 and
// 2.0 give 2.
int oversampling_step(float os_plain) {
    if (os_plain < 1.0f) return 0;
    if (os_plain == 1.0f) return 1;
    return 2;
}

// close and about_open are raised but not cleared here, so the caller's values stand in a frame
// without a click.
void SettingsMenu::show(const plugin::PluginParams& params, float s, plugin::GuiParamSetter& setter, bool& close,
                        bool ext_on, bool& about_open) {
    KalamLabel(2.3f, s, "OVERSAMPLING", unmultiplied(180, 176, 164)).show();
    constexpr std::array<std::string_view, 3> kSteps{"OFF", "2x", "4x"};
    const int current = oversampling_step(params.plain(ParamId::Os));
    // Applied after the loop, so all three rows are drawn first. Clicking the step in force sends
    // nothing and leaves the menu open.
    std::optional<int> clicked;
    for (int step = 0; step < 3; ++step) {
        if (MenuItem::show(s, kSteps[step], step == current)) clicked = step;
    }
    if (clicked && *clicked != current) {
        // Begin, set and end must come in this order, so that the change forms one finished
        // gesture. The row index is itself the plain value, converted before it is sent.
        setter.begin_gesture(ParamId::Os);
        setter.set_normalized(ParamId::Os, plugin::plain_to_normalized(ParamId::Os, static_cast<float>(*clicked)));
        setter.end_gesture(ParamId::Os);
        close = true;
    }
    add_gap(0.8f * s);

    const std::string sidechain = std::string("EXTERNAL SIDECHAIN: ") + (ext_on ? "ON" : "OFF");
    if (MenuItem::show(s, sidechain, ext_on)) {
        setter.begin_gesture(ParamId::Ext);
        setter.set_normalized(ParamId::Ext, ext_on ? 0.0 : 1.0);
        setter.end_gesture(ParamId::Ext);
        close = true;
    }
    add_gap(0.8f * s);

    KalamLabel(2.3f, s, "SCALE", premultiplied(165, 161, 150, 179)).show();
    // One width limit decides both rows, so exactly one of the two is marked as selected. A click
    // files a request with the editor state; nothing is resized here.
    const bool small = params.editor_state->size().width < kScale80WidthLimit;
    if (MenuItem::show(s, "80 %", small)) {
        params.editor_state->request_size(kSize80.width, kSize80.height);
        close = true;
    }
    if (MenuItem::show(s, "100 %", !small)) {
        params.editor_state->request_size(kSize100.width, kSize100.height);
        close = true;
    }
    add_gap(0.8f * s);

    if (MenuItem::show(s, "ABOUT", false)) {
        about_open = true;
        close = true;
    }
}

void AboutPanel::show(float s, bool& close, GuiHost& host) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Holds for the whole panel and must be popped at the end, so the function may not return
    // early.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1.8f * s, 0.5f * s));
    const float spacing_x = 1.8f * s;
    const float row_gap = 0.5f * s;
    const float width = 132.0f * s;
    const ImVec2 start = window->DC.CursorPos;

    // product line, its two labels centred on one row
    {
        const std::string version = std::string("v") + std::string(plugin::kHostStateVersion);
        KalamLabel product(5.0f, s, "VEK KES-MOR", kTextColour);
        KalamLabel release(3.2f, s, version, kAccent);
        const ImVec2 a = product.size();
        const ImVec2 b = release.size();
        // The taller label sets the row height and the other is shifted by half the difference:
        // with heights 50 and 32 the second moves down by 9.
        const float height = std::max(a.y, b.y);
        const ImVec2 row = window->DC.CursorPos;
        window->DC.CursorPos = ImVec2(row.x, row.y + (height - a.y) * 0.5f);
        product.show();
        ImGui::SameLine(0.0f, spacing_x);
        // SameLine sets both coordinates, so y is corrected after it.
        window->DC.CursorPos.y = row.y + (height - b.y) * 0.5f;
        release.show();
        window->DC.CursorPos = ImVec2(row.x, row.y + height + row_gap);
    }
    KalamLabel(2.4f, s, "CARBON MICROPHONE PREAMP \xC2\xB7 TUBE OPTO COMPRESSOR", kAccent).show();
    KalamLabel(2.5f, s, kDescription, kDescriptionColour).wrap(width).show();
    add_gap(0.8f * s);

    // facts grid
    {
        const std::string_view web_text = without_scheme(plugin::kPluginUrl);
        struct Fact {
            std::string_view left, right;
            bool link;
        };
        const std::array<Fact, 4> facts{{
            {"FORMATS", "CLAP \xC2\xB7 VST3 \xC2\xB7 Linux \xC2\xB7 Windows", false},
            {"WEB", web_text, true},
            {"SETTINGS", "Right-click the panel", false},
            {"CONTACT", plugin::kPluginContact, false},
        }};
        float left_width = 0.0f;
        // The left column is as wide as its widest label, which must be known before the first row
        // is placed.
        for (const Fact& fact : facts) left_width = std::max(left_width, KalamLabel(2.2f, s, fact.left, kDim).size().x);
        const float column_gap = 2.2f * s;
        const ImVec2 grid = window->DC.CursorPos;
        float y = grid.y;
        float right_width = 0.0f;
        for (const Fact& fact : facts) {
            KalamLabel left(2.2f, s, fact.left, kDim);
            KalamLabel right(2.5f, s, fact.right, fact.link ? kAccent : kTextColour);
            const ImVec2 ls = left.size();
            const ImVec2 rs = right.size();
            const float height = std::max(ls.y, rs.y);
            window->DC.CursorPos = ImVec2(grid.x, y + (height - ls.y) * 0.5f);
            left.show();
            window->DC.CursorPos = ImVec2(grid.x + left_width + column_gap, y + (height - rs.y) * 0.5f);
            const LabelResponse response = right.show(fact.link);
            if (fact.link && response.hovered) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                window->DrawList->AddLine(ImVec2(response.box.Min.x, response.box.Max.y),
                                          ImVec2(response.box.Max.x, response.box.Max.y), kAccent,
                                          std::max(1.0f, 0.15f * s));
            }
            // Opens the full address, although the label shows it without its scheme.
            if (fact.link && response.clicked) host.open_url(plugin::kPluginUrl);
            right_width = std::max(right_width, rs.x);
            y += height + row_gap;
        }
        window->DC.CursorPos = ImVec2(grid.x, y);
        (void)right_width;
    }
    add_gap(0.8f * s);

    // bottom row, laid out from the right edge
    KalamLabel close_label(2.8f, s, "CLOSE", kTextColour);
    window->DC.CursorPos.x = start.x + width - close_label.size().x;
    const LabelResponse response = close_label.show(true);
    if (response.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Written in both cases, unlike in the menu: a frame without a click sets it to false.
    close = response.clicked;
    // keep the panel at least its minimum width
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, start.x + width);
    ImGui::PopStyleVar();
}

}  // namespace kesmor::editor

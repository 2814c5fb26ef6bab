/*
 * Gives the editor's widgets their font, text measuring and drawing, and the frame of a popup.
 * Text goes through kalam_font, which prefers the pointer stored for the current frame and
 * otherwise searches the font atlas. A popup is bracketed by begin_floating_area and
 * end_floating_area; the second undoes the style pushed by the first and returns the box covered,
 * so a caller can tell clicks outside it.
 */
#include "kesmor/editor/editor_style.hpp"

#include <cfloat>
#include <cstring>

namespace kesmor::editor {

namespace {
// written and read on the editor thread only; frames of different windows never overlap
ImFont* g_frame_kalam_font = nullptr;
}  // namespace

void set_frame_kalam_font(ImFont* font) { g_frame_kalam_font = font; }

ImFont* kalam_font() {
    if (g_frame_kalam_font != nullptr) return g_frame_kalam_font;
    ImGuiIO& io = ImGui::GetIO();
    for (ImFont* font : io.Fonts->Fonts) {
        // A prefix match: a name that merely starts with these five letters also counts, and the
        // first such font in the atlas wins.
        if (font->ConfigData != nullptr && std::strncmp(font->ConfigData->Name, "kalam", 5) == 0) return font;
    }
    return ImGui::GetFont();
}

ImVec2 kalam_text_size(float size, std::string_view text, float wrap_width) {
    ImFont* font = kalam_font();
    // FLT_MAX sets no limit on the line width, and a wrap width of 0 or less turns wrapping off.
    // The end pointer is passed because a string_view need not be terminated.
    ImVec2 box = font->CalcTextSizeA(size, FLT_MAX, wrap_width > 0.0f ? wrap_width : 0.0f, text.data(),
                                     text.data() + text.size());
    return box;
}

void draw_kalam_text(ImDrawList* painter, float size, ImVec2 pos, ImU32 colour, std::string_view text,
                     float wrap_width) {
    painter->AddText(kalam_font(), size, pos, colour, text.data(), text.data() + text.size(),
                     wrap_width > 0.0f ? wrap_width : 0.0f);
}

namespace {
// The box of the last frame's area of this name, to keep the area inside its bounds from the
// first frame it has a size.
ImVec2 last_size(const char* name) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window != nullptr ? window->SizeFull : ImVec2(0.0f, 0.0f);
}
}  // namespace

void begin_floating_area(const char* name, ImVec2 pos, ImVec2 pivot, const FloatingFrame& frame, ImVec2 clamp_min,
                         ImVec2 clamp_max) {
    const ImVec2 size = last_size(name);
    ImVec2 top_left(pos.x - pivot.x * size.x, pos.y - pivot.y * size.y);
    // With size 40, pos 100 and pivot 0.5 the left edge is 80; bounds 0 to 90 pull it back to 50.
    // An area wider than its bounds starts at clamp_min, as max is applied last.
    top_left.x = std::max(clamp_min.x, std::min(top_left.x, clamp_max.x - size.x));
    top_left.y = std::max(clamp_min.y, std::min(top_left.y, clamp_max.y - size.y));
    ImGui::SetNextWindowPos(top_left, ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kPanelColour);
    ImGui::PushStyleColor(ImGuiCol_Border, kTextColour);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, frame.outline_width);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, frame.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(frame.margin, frame.margin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    ImGui::Begin(name, nullptr, flags);
    // the area stays above the panels whatever was clicked last
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
}

ImRect end_floating_area() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Read before End, after which another window is current.
    const ImRect box = window->Rect();
    ImGui::End();
    // The counts must match the pushes in begin_floating_area, and a style pushed by the contents
    // has to be popped before this function is called.
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor(2);
    return box;
}

}  // namespace kesmor::editor

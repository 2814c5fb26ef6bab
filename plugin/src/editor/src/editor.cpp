#include "kesmor/editor/editor.hpp"

#include "kesmor/editor/editor_style.hpp"
#include "kesmor/editor/front_panel.hpp"
#include "kesmor/editor/plate_picture.hpp"
#include "kesmor/editor/preset_bar.hpp"

namespace kesmor::editor {

namespace {

constexpr std::string_view kPlateTextureName = "nellow-panel";
constexpr ImU32 kTopBarFill = unmultiplied(38, 38, 42);
constexpr ImU32 kTopBarSeparator = unmultiplied(60, 60, 60);

// NoBringToFrontOnFocus keeps a click on a panel from raising it over the floating areas.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav;

ImVec4 colour(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

void set_style() {
    ImGuiStyle& style = ImGui::GetStyle();
    // This overwrites the whole colour table, so the overrides have to follow it.
    ImGui::StyleColorsDark(&style);
    style.Colors[ImGuiCol_WindowBg] = colour(kPanelColour);
    style.Colors[ImGuiCol_PopupBg] = colour(kPanelColour);
    style.Colors[ImGuiCol_Border] = colour(kTextColour);
    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
}

}  // namespace

// params must not be null: editor_size_ is initialised through params_, which therefore has to be
// declared before it in the class.
Editor::Editor(std::shared_ptr<plugin::PluginParams> params, std::shared_ptr<const plugin::GainReductionMeter> meter)
    : params_(std::move(params)),
      meter_(std::move(meter)),
      editor_size_(params_->editor_state),
      state_(EditorUiState::create()) {}

std::shared_ptr<Editor> Editor::create(std::shared_ptr<plugin::PluginParams> params,
                                       std::shared_ptr<const plugin::GainReductionMeter> meter) {
    return std::shared_ptr<Editor>(new Editor(std::move(params), std::move(meter)));
}

void Editor::build() {
    std::unique_lock lock(state_lock_);
    build(state_);
}

void Editor::update(GuiHost& host, plugin::GuiParamSetter& setter) {
    std::unique_lock lock(state_lock_);
    update(state_, host, setter, *params_, *meter_);
}

void Editor::build(EditorUiState& state) {
    // the texture belonged to the previous window's context, which is gone
    state.plate_texture.reset();
    // A new context may be allocated at the old one's address, so the pointer comparison in update
    // would not be enough by itself.
    state.installed_for.reset();
}

void Editor::update(EditorUiState& state, GuiHost& host, plugin::GuiParamSetter& setter,
                    const plugin::PluginParams& params, const plugin::GainReductionMeter& meter) {
    const ImGuiContext* context = ImGui::GetCurrentContext();
    if (!state.plate_texture || !state.installed_for || *state.installed_for != context) {
        const std::span<const std::uint8_t> pixels = plate_picture();
        state.plate_texture.reset();
        state.plate_texture =
            host.upload_texture(kPlateTextureName, pixels.data(), kPlatePictureWidth, kPlatePictureHeight);
        host.install_fonts();
        state.installed_for = context;
        // the new fonts are usable from the next frame on
        host.request_frame();
        return;
    }

    set_style();
    set_frame_kalam_font(host.font("kalam"));
    const ImVec2 display = ImGui::GetIO().DisplaySize;

    // top bar
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(display.x, kTopBarHeight));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 3.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    // its fill is an opaque rectangle of the host's (cheaper than the toolkit's window fill)
    ImGui::Begin("##top-bar", nullptr, kPanelFlags | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar(4);
    ImDrawList* bar = ImGui::GetWindowDrawList();
    bar->PushClipRect(ImVec2(0.0f, 0.0f), ImVec2(display.x, kTopBarHeight));  // the whole bar
    host.fill_opaque(bar, ImVec2(0.0f, 0.0f), ImVec2(display.x, kTopBarHeight), kTopBarFill);
    // the separator fills the bar's last point row from edge to edge (the bar's content clips
    // its side margins): a one-point line centred on the bar's edge would cover half of two
    // pixel rows and blend at half strength into each
    bar->AddRectFilled(ImVec2(0.0f, kTopBarHeight - 1.0f), ImVec2(display.x, kTopBarHeight), kTopBarSeparator);
    bar->PopClipRect();
    // one row, its items centred vertically
    ImGui::SetCursorPosY(std::max(0.0f, (kTopBarHeight - ImGui::GetFrameHeight()) * 0.5f));
    PresetBar::show(state, setter, params);
    ImGui::End();

    // central panel
    const ImVec2 panel_origin(0.0f, kTopBarHeight);
    const ImVec2 panel_size(display.x, std::max(0.0f, display.y - kTopBarHeight));
    ImGui::SetNextWindowPos(panel_origin);
    ImGui::SetNextWindowSize(panel_size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kPanelColour);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    // no fill of its own: the front panel draws the plate and the panel colour beside it
    ImGui::Begin("##central-panel", nullptr, kPanelFlags | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor();
    FrontPanel::show(FrontPanelInputs{panel_origin, panel_size, state.plate_texture, params, setter, meter, host,
                                      state.needle, state.lamp, state.about_open});
    ImGui::End();

    host.request_frame();
}

}  // namespace kesmor::editor

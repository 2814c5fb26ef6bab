#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "kesmor/editor/settings_menu.hpp"

namespace kesmor::editor::testing {
namespace {

using plugin::ParamId;
using Event = RecordingSetter::Event;

// The settings menu opened by a right-click at a fixed point; rows are located from the layout:
// the area's margin, the headings at 2.3 s and the lines at 2.8 s, the toolkit's row spacing and
// the gaps of 0.8 s.
class SettingsMenuTest : public EditorFixture {
protected:
    const ImVec2 kAt{300.0f, 60.0f};

    void open_menu() {
        right_click(kAt);
        frame();
        frame();  // an area takes two frames to measure itself
        ASSERT_TRUE(menu_open());
        setter->events.clear();
    }
    bool menu_open() const {
        ImGuiWindow* menu = ImGui::FindWindowByName("##nellow-prave-menu");
        return menu != nullptr && menu->Active;
    }
    // Centre of a row: 0 heading, 1 OFF, 2 2x, 3 4x, 4 sidechain, 5 SCALE, 6 80 %, 7 100 %, 8 ABOUT.
    ImVec2 row(int index) const {
        const float s = scale();
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        float y = kAt.y + inner_margin(1.4f * s);
        const float heights[9] = {2.3f * s, 2.8f * s, 2.8f * s, 2.8f * s, 2.8f * s,
                                  2.3f * s, 2.8f * s, 2.8f * s, 2.8f * s};
        for (int i = 0; i < index; ++i) {
            y = std::floor(y + heights[i] + spacing);
            if (i == 3 || i == 4 || i == 7) y += gap_points(0.8f * s);
        }
        return ImVec2(kAt.x + inner_margin(1.4f * s) + 6.0f, y + heights[index] * 0.5f);
    }
};

TEST_F(SettingsMenuTest, OtherOversamplingStepSendsOneGestureAndCloses) {
    open_menu();
    click(row(3));  // "4x" while 2x
    EXPECT_EQ(setter->events,
              (std::vector<Event>{{'b', ParamId::Os, 0.0}, {'s', ParamId::Os, 1.0}, {'e', ParamId::Os, 0.0}}));
    frame();
    EXPECT_FALSE(menu_open());
}

TEST_F(SettingsMenuTest, CurrentOversamplingStepSendsNothingAndStaysOpen) {
    params->set_plain(ParamId::Os, 0.0f);
    open_menu();
    click(row(1));  // "OFF" while off
    frame();
    EXPECT_TRUE(setter->events.empty());
    EXPECT_TRUE(menu_open());
}

TEST_F(SettingsMenuTest, SidechainLineTogglesExt) {
    open_menu();
    click(row(4));
    EXPECT_EQ(setter->events,
              (std::vector<Event>{{'b', ParamId::Ext, 0.0}, {'s', ParamId::Ext, 1.0}, {'e', ParamId::Ext, 0.0}}));
    frame();
    EXPECT_FALSE(menu_open());
}

TEST_F(SettingsMenuTest, ScaleChoicesRequestTheirSizeEvenWhenCurrent) {
    open_menu();
    click(row(6));  // "80 %"
    EXPECT_EQ(params->editor_state->take_requested_size(), (plugin::EditorDimensions{1043, 324}));
    frame();
    EXPECT_FALSE(menu_open());
    // the plate at that window size: the central panel is 1043 x 294
    EXPECT_NEAR(plate_scale(1043.0f, 324.0f - kTopBarHeight), 4.5310f, 5e-5f);
    EXPECT_NEAR(plate_scale(1043.0f, 324.0f - kTopBarHeight) * kPlateWidthUnits, 1041.8f, 0.05f);

    open_menu();
    click(row(7));  // "100 %", already current
    EXPECT_EQ(params->editor_state->take_requested_size(), (plugin::EditorDimensions{1304, 398}));
    EXPECT_TRUE(setter->events.empty());
}

TEST_F(SettingsMenuTest, AboutOpensTheAboutPanelFromTheNextFrame) {
    open_menu();
    click(row(8));
    editor->with_state([](EditorUiState& state) { EXPECT_TRUE(state.about_open); });
    frame();
    EXPECT_FALSE(menu_open());
}

TEST_F(SettingsMenuTest, PrimaryClickOutsideCloses) {
    open_menu();
    click(ImVec2(1200.0f, 380.0f));
    frame();
    EXPECT_FALSE(menu_open());
    EXPECT_TRUE(setter->events.empty());
}

TEST(SettingsMenuRules, OversamplingStepAndScaleMark) {
    EXPECT_EQ(oversampling_step(0.0f), 0);
    EXPECT_EQ(oversampling_step(1.0f), 1);
    EXPECT_EQ(oversampling_step(2.0f), 2);
    EXPECT_LT(1173u, kScale80WidthLimit);
    EXPECT_FALSE(1174u < kScale80WidthLimit);
}

}  // namespace
}  // namespace kesmor::editor::testing

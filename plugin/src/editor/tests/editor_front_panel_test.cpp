/*
 * Runs the front panel in a headless window: the fixture's tests move a simulated mouse, advance
 * frames and check the result. What the panel did is read from the events of the recording setter,
 * the counters of the headless host, the shared state and the vertices ImGui produced, told apart
 * by colour. The fixture's constructor has already run the frame that installs font and texture,
 * so a test's own first frame is the first to draw. Input takes effect at the next frame, so a
 * press, a move and a release are each followed by one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "editor_fixture.hpp"
#include "kesmor/editor/front_panel.hpp"
#include "kesmor/editor/plate_picture.hpp"

namespace kesmor::editor::testing {
namespace {

using plugin::ParamId;
using Event = RecordingSetter::Event;

class FrontPanelTest : public EditorFixture {
protected:
    // Drags from the knob's centre: one frame per entry of `moves` (vertical points, down positive).
    void drag(const KnobRow& knob, std::initializer_list<float> moves) {
        ImVec2 p = plate_point(knob.x, knob.y);
        gui.mouse = p;
        gui.time_step = 1.0;  // long after any earlier click, so no double click
        frame();
        gui.time_step = 1.0 / 60.0;
        gui.left = true;
        // The press frame comes without movement and already sends the start value, so a drag with
        // n moves records n + 1 values.
        frame();
        for (const float dy : moves) {
            p.y += dy;
            gui.mouse = p;
            frame();
        }
        gui.left = false;
        frame();
    }
    // Searches from the newest event back. Without a set event it returns NAN, with which
    // EXPECT_NEAR fails.
    double last_set() const {
        for (auto it = setter->events.rbegin(); it != setter->events.rend(); ++it) {
            if (it->kind == 's') return it->value;
        }
        return NAN;
    }
};

TEST_F(FrontPanelTest, FirstFrameInstallsPlateAndFontsThenDraws) {
    ASSERT_EQ(host.uploads.size(), 1u);
    EXPECT_EQ(host.uploads[0], "nellow-panel");
    EXPECT_EQ(host.last_width, 1304);
    EXPECT_EQ(host.last_height, 368);
    EXPECT_EQ(host.font_installs, 1);
    EXPECT_EQ(plate_picture().size(), kPlatePictureBytes);
    // nothing is drawn in the installing frame
    EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, 0);
    frame();
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
    EXPECT_EQ(host.uploads.size(), 1u);
    // One request per frame so far: the installing one and the one just drawn.
    EXPECT_EQ(host.frame_requests, 2);

    // a new window installs again
    editor->build();
    frame();
    EXPECT_EQ(host.uploads.size(), 2u);
    EXPECT_EQ(host.font_installs, 2);
    EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, 0);
}

TEST_F(FrontPanelTest, DragLawIsOneGestureWithMovementAccumulatedPastTheEndStop) {
    const KnobRow& thresh = kKnobs[2];
    params->set_normalized(ParamId::Thr, 0.2f);
    drag(thresh, {-10, -10, -10, -10, -10, -10, -10, -10, -10, -10});  // 100 points up
    ASSERT_TRUE(setter->well_formed());
    EXPECT_EQ(setter->events.front(), (Event{'b', ParamId::Thr, 0.0}));
    EXPECT_EQ(setter->events.back(), (Event{'e', ParamId::Thr, 0.0}));
    // 100 points at 0.005 each on top of 0.2.
    EXPECT_NEAR(last_set(), 0.7, 1e-5);
    std::size_t begins = 0;
    for (const Event& e : setter->events) begins += e.kind == 'b';
    EXPECT_EQ(begins, 1u);

    // 300 up reaches the end stop; the first 200 back down stay there, the rest come off it
    params->set_normalized(ParamId::Thr, 0.5f);
    setter->events.clear();
    // Added up without a limit, the value runs 0.5, 1.25, 2.0, 1.5, 1.005, 1.0, 0.8. What is sent
    // is held at 1.0, so the knob comes off the stop with the last move.
    drag(thresh, {-150, -150, 100, 99, 1, 40});
    ASSERT_TRUE(setter->well_formed());
    std::vector<double> sets;
    for (const Event& e : setter->events) {
        if (e.kind == 's') sets.push_back(e.value);
    }
    ASSERT_EQ(sets.size(), 7u);  // the start frame and one per move
    EXPECT_DOUBLE_EQ(sets[0], 0.5);
    EXPECT_DOUBLE_EQ(sets[2], 1.0);
    EXPECT_DOUBLE_EQ(sets[3], 1.0);
    EXPECT_DOUBLE_EQ(sets[5], 1.0);
    EXPECT_NEAR(sets[6], 0.8, 1e-5);
}

TEST_F(FrontPanelTest, ShiftSlowsOnlyTheMovementWhileItIsHeld) {
    const KnobRow& gain = kKnobs[5];
    params->set_normalized(ParamId::Gain, 0.5f);
    gui.mouse = plate_point(gain.x, gain.y);
    frame();
    gui.left = true;
    frame();
    gui.shift = true;
    gui.mouse.y -= 100.0f;
    frame();
    EXPECT_NEAR(last_set(), 0.55, 1e-5);  // 0.0005 per point
    gui.shift = false;
    gui.mouse.y -= 10.0f;
    frame();
    // Ten points at 0.005 on top of 0.55: the part moved with shift held keeps its small weight
    // after shift is let go.
    EXPECT_NEAR(last_set(), 0.6, 1e-5);
    gui.left = false;
    frame();
    EXPECT_TRUE(setter->well_formed());
}

TEST_F(FrontPanelTest, DoubleClickSetsTheDefaultAsItsOwnGesture) {
    const KnobRow& mix = kKnobs[6];
    params->set_normalized(ParamId::Mix, 0.1f);
    click(plate_point(mix.x, mix.y));
    gui.left = true;  // second press within the double-click time
    frame();
    gui.left = false;
    frame();
    ASSERT_TRUE(setter->well_formed());
    ASSERT_GE(setter->events.size(), 3u);
    const std::size_t n = setter->events.size();
    // Counted from the end, as the first click may have recorded events of its own before these.
    EXPECT_EQ(setter->events[n - 3], (Event{'b', ParamId::Mix, 0.0}));
    EXPECT_NEAR(setter->events[n - 2].value, params->default_normalized(ParamId::Mix), 1e-6);
    EXPECT_EQ(setter->events[n - 1], (Event{'e', ParamId::Mix, 0.0}));
    EXPECT_NEAR(params->plain(ParamId::Mix), 0.785f, 1e-6);
}

TEST_F(FrontPanelTest, PowerClickToggles) {
    // The switch starts on, so the first click sends 0.0 and the second 1.0; the two clicks land
    // at different heights of the hit box.
    click(plate_point(kPowerX, kPowerY));
    EXPECT_EQ(setter->events,
              (std::vector<Event>{{'b', ParamId::Power, 0.0}, {'s', ParamId::Power, 0.0}, {'e', ParamId::Power, 0.0}}));
    setter->events.clear();
    click(plate_point(kPowerX, kPowerY - 6.0f));  // the lever's upper half of the hit box
    EXPECT_EQ(setter->events,
              (std::vector<Event>{{'b', ParamId::Power, 0.0}, {'s', ParamId::Power, 1.0}, {'e', ParamId::Power, 0.0}}));
}

TEST_F(FrontPanelTest, SelectorArrowsWrap) {
    struct Case {
        int selector;
        bool right;
        std::uint32_t from, to;
    };
    // Selector, direction, start and expected index. The lists hold 8, 10 and 7 entries: the
    // first, second and last case wrap round an end, the third is a plain step from 3 to 4.
    for (const Case c : {Case{0, true, 7, 0}, Case{1, false, 0, 9}, Case{2, true, 3, 4}, Case{2, false, 0, 6}}) {
        const SelectorRow& row = kSelectors[c.selector];
        params->set_plain(row.param, static_cast<float>(c.from));
        setter->events.clear();
        gui.time_step = 1.0;  // no double click across cases
        frame();
        gui.time_step = 1.0 / 60.0;
        const PlateBox& box = c.right ? row.right_arrow : row.left_arrow;
        click(plate_point(box.x + box.w / 2, box.y + box.h / 2));
        ASSERT_EQ(setter->events.size(), 3u) << row.title;
        EXPECT_TRUE(setter->well_formed());
        EXPECT_EQ(params->get_index(row.param), c.to) << row.title;
    }
    EXPECT_EQ(kSelectors[0].short_labels[step_option(7, 8, 1)], "VTL5C3");
    EXPECT_EQ(step_option(20, 8, -1), 7u);  // an index outside the list steps from the first option
}

TEST_F(FrontPanelTest, SelectorListChoosesAnItemAndClosesOnAnOutsideClick) {
    const SelectorRow& caps = kSelectors[1];
    params->set_plain(ParamId::Caps, 5.0f);
    click(plate_point(caps.value_x, caps.value_y - 1.1f));
    frame();
    frame();  // an area takes two frames to measure itself
    ImGuiWindow* list = ImGui::FindWindowByName("##nellow-menu-caps");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->Active);
    EXPECT_TRUE(setter->events.empty());
    // the list's last item, "MM-2", is its bottom row
    const ImRect box = list->Rect();
    EXPECT_LE(box.Max.y, kHeight);  // kept inside the plate
    // Aims at the middle of the bottom row: up from the list's lower edge by the margin and half a
    // row of 2.8 units, and a little in from the left.
    click(ImVec2(box.Min.x + 2.0f * scale() + 4.0f, box.Max.y - inner_margin(1.4f * scale()) - 0.5f * 2.8f * scale()));
    frame();
    EXPECT_EQ(params->get_index(ParamId::Caps), 9u);
    EXPECT_TRUE(setter->well_formed());
    EXPECT_FALSE(ImGui::FindWindowByName("##nellow-menu-caps")->Active);

    click(plate_point(caps.value_x, caps.value_y - 1.1f));
    frame();
    EXPECT_TRUE(ImGui::FindWindowByName("##nellow-menu-caps")->Active);
    // Cleared so that the check below covers the outside click alone: it must close the list
    // without sending a value.
    setter->events.clear();
    click(plate_point(150.0f, 25.0f));  // empty plate
    frame();
    EXPECT_FALSE(ImGui::FindWindowByName("##nellow-menu-caps")->Active);
    EXPECT_TRUE(setter->events.empty());
}

TEST(GainReductionDisplay, BarLengthAndReadout) {
    EXPECT_EQ(gain_reduction_bar_length(0.0f), 0.0f);
    // 12 dB fills 0.55 of the full 122 units, 67.1. From there to 40 dB the remaining 0.45 is
    // spread evenly, so 26 dB, halfway, gives 0.55 + 0.225 = 0.775 of the length; beyond 40 dB it
    // stays at 122.
    EXPECT_NEAR(gain_reduction_bar_length(12.0f), 67.1f, 1e-4);
    EXPECT_NEAR(gain_reduction_bar_length(40.0f), 122.0f, 1e-4);
    EXPECT_NEAR(gain_reduction_bar_length(55.0f), 122.0f, 1e-4);
    EXPECT_NEAR(gain_reduction_bar_length(26.0f), 122.0f * (0.55f + 0.45f * 0.5f), 1e-4);
    EXPECT_EQ(gain_reduction_text(6.0f),
              "GR \xE2\x88\x92"
              "6.0 dB");
    EXPECT_EQ(max_ignoring_nan(NAN, 3.0f), 3.0f);
    EXPECT_EQ(max_ignoring_nan(3.0f, NAN), 3.0f);
}

// The smallest x of the central panel's vertices in one colour, or +inf.
float leftmost_vertex(ImU32 colour) {
    float x = INFINITY;
    ImDrawData* data = ImGui::GetDrawData();
    // Goes through all draw lists of the frame, so a colour that something else uses as well would
    // spoil the result.
    for (int i = 0; i < data->CmdListsCount; ++i) {
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
            if (v.col == colour) x = std::min(x, v.pos.x);
        }
    }
    return x;
}

TEST_F(FrontPanelTest, BarIsDrawnFromTheMeterAndDecaysPerFrame) {
    constexpr ImU32 kCore = IM_COL32(255, 232, 226, 255);  // the bar's innermost layer
    frame();
    EXPECT_EQ(leftmost_vertex(kCore), INFINITY);  // 0 dB: no bar
    meter->store(12.0f);
    frame();
    // the anti-aliased fringe puts the opaque vertices half a point inside the shape
    EXPECT_NEAR(leftmost_vertex(kCore), scale() * (213.0f - 67.1f + 0.6f) + 0.5f, 0.01f);
    meter->store(0.0f);
    frame();
    editor->with_state([](EditorUiState& state) {
        // The meter is back at 0, so one frame's decay shows: 12 becomes 11.04 for the needle and
        // 10.2 for the lamp.
        EXPECT_NEAR(state.needle, 12.0f * 0.92f, 1e-5);
        EXPECT_NEAR(state.lamp, 12.0f * 0.85f, 1e-5);
    });
    // A NAN reading must not spread: the needle decays once more, to about 10.16, as it would with
    // a reading of 0.
    meter->store(NAN);
    frame();
    editor->with_state([](EditorUiState& state) { EXPECT_NEAR(state.needle, 12.0f * 0.92f * 0.92f, 1e-5); });
}

// The largest x of the vertices in one colour, or -inf.
float rightmost_vertex(ImU32 colour) {
    float x = -INFINITY;
    ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i) {
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
            if (v.col == colour) x = std::max(x, v.pos.x);
        }
    }
    return x;
}

TEST_F(FrontPanelTest, ShortBarsStayLeftOfTheZeroMark) {
    constexpr ImU32 kOuter = IM_COL32(227, 34, 28, 45);
    constexpr ImU32 kCore = IM_COL32(255, 232, 226, 255);
    // the innermost layer spans 213 - L + 0.6 ... 212.4: nothing while L <= 1.2 units
    struct Case {
        float db;
        bool core;
    };
    // 0.2 and 0.3 dB lie on either side of the 1.2 units up to which the innermost layer is left
    // out.
    for (const Case c :
         {Case{0.1f, false}, Case{0.2f, false}, Case{0.3f, true}, Case{12.0f, true}, Case{40.0f, true}}) {
        // Without this, the decaying value of the case before could outlast the new reading and
        // set the bar's length.
        editor->with_state([](EditorUiState& state) { state.needle = 0.0f; });
        meter->store(c.db);
        frame();
        const float length = gain_reduction_bar_length(c.db);
        EXPECT_LE(rightmost_vertex(kOuter), 213.0f * scale()) << c.db;
        EXPECT_NEAR(leftmost_vertex(kOuter), (213.0f - length) * scale() + 0.5f, 0.01f) << c.db;
        if (c.core) {
            EXPECT_LE(rightmost_vertex(kCore), 212.4f * scale()) << c.db;
        } else {
            EXPECT_EQ(rightmost_vertex(kCore), -INFINITY) << c.db;
        }
    }
}

TEST_F(FrontPanelTest, LogoTogglesTheAboutPanelAndCloseShutsIt) {
    click(plate_point(9.0f, 9.0f));
    frame();
    editor->with_state([](EditorUiState& state) { EXPECT_TRUE(state.about_open); });
    ImGuiWindow* about = ImGui::FindWindowByName("##nellow-about");
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(about->Active);
    // CLOSE sits in the bottom right corner inside the margin
    const float margin = inner_margin(2.6f * scale());
    // A point just inside the margin's corner hits CLOSE, since AboutPanel sets that label against
    // the right edge in its last row.
    click(ImVec2(about->Rect().Max.x - margin - 4.0f, about->Rect().Max.y - margin - 4.0f));
    editor->with_state([](EditorUiState& state) { EXPECT_FALSE(state.about_open); });

    click(plate_point(9.0f, 9.0f));
    editor->with_state([](EditorUiState& state) { EXPECT_TRUE(state.about_open); });
    // The panel is open here, so this click on the logo has to shut it rather than open it anew.
    click(plate_point(9.0f, 9.0f));
    editor->with_state([](EditorUiState& state) { EXPECT_FALSE(state.about_open); });
}

}  // namespace
}  // namespace kesmor::editor::testing

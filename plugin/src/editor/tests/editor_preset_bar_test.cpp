/*
 * Checks the preset bar at two levels. The PresetBarTest cases call the bar's functions straight
 * on an EditorUiState of their own and look at that state, the preset files and the recorded
 * gestures. The PresetBarTextTest cases instead work on the editor's own state through
 * with_state(), click in rendered frames and read the drawn text back from the vertex buffers.
 * Both go through real files of the preset library, and a state knows of files written behind its
 * back only after it is recreated or reloaded. The last test checks the category list alone,
 * without a GUI.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "editor_fixture.hpp"
#include "kesmor/editor/preset_bar.hpp"
#include "kesmor/presets/preset_library.hpp"

namespace kesmor::editor::testing {
namespace {

using plugin::ParamId;
using plugin::PresetLibrary;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    // A file that is missing or empty gives an empty string, so a search in the result then fails
    // instead of throwing.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PresetBarTest : public EditorFixture {
protected:
    EditorUiState& state() { return state_; }
    // The state made as the editor makes it, after the files a test has written.
    void recreate() { state_ = EditorUiState::create(); }
    fs::path folder() const { return PresetLibrary::folder(); }
    // A preset file written by the library with mix at the given value.
    void write_preset(const std::string& category, const std::string& name, float mix) {
        // Starts from default parameters, so presets written here differ from each other in Mix
        // alone. A failed ASSERT leaves just this helper; the calling test goes on.
        plugin::PluginParams values;
        values.set_f32(ParamId::Mix, mix);
        ASSERT_TRUE(PresetLibrary::save(folder(), category, name, plugin::HostState::snapshot(values)));
    }
    // Matches both texts exactly, case included. SIZE_MAX means no match and is not a valid index.
    std::size_t index_of(const std::string& category, const std::string& name) {
        for (std::size_t i = 0; i < state_.preset_list.size(); ++i) {
            if (state_.preset_list[i].category == category && state_.preset_list[i].name == name) return i;
        }
        return SIZE_MAX;
    }

    // Built with the fixture, before the test body runs. A test that writes preset files must
    // therefore call recreate() before it looks for them in the list.
    EditorUiState state_ = EditorUiState::create();
};

TEST_F(PresetBarTest, FreshInstanceShowsInitAndTouchesNothing) {
    EXPECT_EQ(state().current_preset, std::optional<std::size_t>(0));
    EXPECT_EQ(state().current_category, "Init");
    ASSERT_NE(state().current_entry(), nullptr);
    EXPECT_EQ(state().current_entry()->name, "Init");
    EXPECT_FALSE(PresetBar::save_enabled(state()));
    // Running the editor must not send gestures on its own: a new instance shows Init as current
    // without applying it to the parameters.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(setter->events.empty());
}

TEST_F(PresetBarTest, SaveAsWritesIntoTheCategoryFolderAndSelectsIt) {
    PresetBar::open_save_as(state());
    EXPECT_TRUE(state().save_as_open);
    // The form starts with the current preset's name, but offers "User" as the category while
    // "Init" is current.
    EXPECT_EQ(state().save_as_name, "Init");
    EXPECT_EQ(state().save_as_category, "User");
    // The trailing dot is dropped on saving: "Warm." becomes the file Warm.json and the entry
    // "Warm".
    state().save_as_name = "Warm.";
    PresetBar::confirm_save_as(state(), *setter);
    EXPECT_TRUE(fs::exists(folder() / "User" / "Warm.json"));
    EXPECT_FALSE(state().save_as_open);
    EXPECT_EQ(state().status_text, "saved");
    ASSERT_NE(state().current_entry(), nullptr);
    EXPECT_EQ(state().current_entry()->name, "Warm");
    EXPECT_EQ(state().current_category, "User");
    // Save was disabled on Init in the test above; with a user preset current it is enabled.
    EXPECT_TRUE(PresetBar::save_enabled(state()));
}

TEST_F(PresetBarTest, SaveErrorShowsTheLibraryMessageAndKeepsTheForm) {
    PresetBar::open_save_as(state());
    // Nothing is left of this name once spaces and dots are trimmed. The form stays open with the
    // text as typed, so the user can correct it, and cancelling also clears the message.
    state().save_as_name = "  . ";
    PresetBar::confirm_save_as(state(), *setter);
    EXPECT_EQ(state().status_text, "the preset needs a name");
    EXPECT_TRUE(state().save_as_open);
    EXPECT_EQ(state().save_as_name, "  . ");
    PresetBar::cancel_save_as(state());
    EXPECT_FALSE(state().save_as_open);
    EXPECT_EQ(state().status_text, "");
}

TEST_F(PresetBarTest, SaveOverwritesAndDeleteTakesTwoClicks) {
    write_preset("Drums", "Kick", 0.5f);
    recreate();
    state().select_preset(index_of("Drums", "Kick"), *params, *setter);
    // Changes the parameter behind the setter's back, from the preset's 0.5 to 0.25. save() gets
    // its values from the setter's current_state(), so the file must now hold the new one. 0.25 is
    // exact in binary and prints without rounding digits.
    params->set_f32(ParamId::Mix, 0.25f);
    PresetBar::save(state(), *setter);
    EXPECT_EQ(state().status_text, "saved");
    const fs::path kick = folder() / "Drums" / "Kick.json";
    EXPECT_NE(read_file(kick).find("\"f32\": 0.25"), std::string::npos);
    EXPECT_EQ(state().current_entry()->name, "Kick");

    // The first click just arms the deletion and leaves the file alone; the second removes it and
    // disarms.
    PresetBar::delete_clicked(state());
    EXPECT_TRUE(state().delete_armed);
    EXPECT_TRUE(fs::exists(kick));
    PresetBar::delete_clicked(state());
    EXPECT_FALSE(fs::exists(kick));
    EXPECT_FALSE(state().delete_armed);
    EXPECT_EQ(state().status_text, "deleted");
    // No neighbour is selected after a deletion. The category stays "Drums" although its last
    // preset is gone, and the list is back to the one factory entry.
    EXPECT_EQ(state().current_preset, std::nullopt);
    EXPECT_EQ(state().current_category, "Drums");
    EXPECT_EQ(state().preset_list.size(), 1u);
}

TEST_F(PresetBarTest, PickingACategoryAppliesItsFirstPreset) {
    // Written in reverse alphabetical order, so that finding "Kick" first shows the list is sorted
    // by name and not by time of writing.
    write_preset("Drums", "Snare", 0.4f);
    write_preset("Drums", "Kick", 0.5f);
    recreate();
    PresetBar::pick_category(state(), "Drums", *setter, *params);
    EXPECT_EQ(state().current_entry()->name, "Kick");
    EXPECT_TRUE(setter->well_formed());
    // The value passes through the normalized range as a float on its way to the parameter, hence
    // the tolerance.
    EXPECT_NEAR(params->plain(ParamId::Mix), 0.5f, 1e-6);

    // "User" without presets: no current preset, nothing applied
    setter->events.clear();
    PresetBar::pick_category(state(), "User", *setter, *params);
    EXPECT_EQ(state().current_preset, std::nullopt);
    EXPECT_EQ(state().current_category, "User");
    EXPECT_TRUE(setter->events.empty());
}

TEST_F(PresetBarTest, StepsWrapOverTheWholeList) {
    write_preset("Drums", "Kick", 0.5f);
    write_preset("User", "Pad", 0.3f);
    recreate();
    // The list holds Init, Kick and Pad, so last is 2: a step of -1 from 0 wraps to 2, and a step
    // of +1 from 2 wraps to 0.
    const std::size_t last = state().preset_list.size() - 1;
    PresetBar::step(state(), -1, *setter, *params);  // "◀" on Init
    EXPECT_EQ(state().current_preset, last);
    EXPECT_EQ(state().current_category, "User");
    // Arms the deletion of Pad. The step that follows must disarm it, or the next click on delete
    // would remove a preset the user had not confirmed.
    PresetBar::delete_clicked(state());
    PresetBar::step(state(), 1, *setter, *params);  // "▶" on the last entry
    EXPECT_EQ(state().current_preset, std::optional<std::size_t>(0));
    EXPECT_EQ(state().current_category, "Init");
    EXPECT_FALSE(state().delete_armed);
    EXPECT_NEAR(params->plain(ParamId::Mix), 0.785f, 1e-6);  // Init applied
    // With no current preset, a forward step lands on the first entry.
    state().current_preset.reset();
    PresetBar::step(state(), 1, *setter, *params);
    EXPECT_EQ(state().current_preset, std::optional<std::size_t>(0));
}

// The texts the bar draws, read back from the frame's glyph quads of the default font.
class PresetBarTextTest : public EditorFixture {
protected:
    // The glyphs drawn in the last frame, in drawing order; spaces draw nothing.
    static std::string drawn_text() {
        // HeadlessGui adds the default font first. Text in its second face has other atlas
        // rectangles and is not returned.
        const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
        std::string text;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
            // A glyph is four vertices in a row, with corner 0 top left and corner 2 bottom right.
            // A match skips all four; otherwise the scan moves on by one vertex, so shapes with
            // other vertex counts cannot put it out of step.
            for (int i = 0; i + 3 < v.Size; ++i) {
                for (const ImFontGlyph& glyph : font->Glyphs) {
                    // Exact float comparison works because ImGui copies the glyph's texture
                    // coordinates into the vertices unchanged. A glyph trimmed by clipping has
                    // altered coordinates and is left out.
                    if (glyph.Visible && v[i].uv.x == glyph.U0 && v[i].uv.y == glyph.V0 && v[i + 2].uv.x == glyph.U1 &&
                        v[i + 2].uv.y == glyph.V1) {
                        char utf8[5];
                        text += ImTextCharToUtf8(utf8, glyph.Codepoint);
                        i += 3;
                        break;
                    }
                }
            }
        }
        return text;
    }
    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        // Resumes one character after each hit, so overlapping occurrences count too: "aa" is
        // found twice in "aaa".
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    // Opens a combo box of the bar that has `before` points of widgets to its left and is `width` wide.
    void open_combo(float before, float width) {
        // Aims at the middle of the widget, 8 points being the bar's left padding. The extra frame
        // gives the new pop-up time to be drawn.
        click(ImVec2(8.0f + before + width * 0.5f, kTopBarHeight * 0.5f));
        frame();
    }
};

TEST_F(PresetBarTextTest, NamesWithDoubleHashesAreShownWhole) {
    // "##" hides the rest of an ImGui label; preset names and folders may hold it
    ASSERT_TRUE(
        PresetLibrary::save(PresetLibrary::folder(), "Drums##2", "Kick ## hard", plugin::HostState::snapshot(*params)));
    // An ASSERT inside the lambda ends the lambda, not the test.
    editor->with_state([&](EditorUiState& state) {
        state.reload(std::nullopt);
        ASSERT_EQ(state.preset_list.size(), 2u);
        state.select_preset(1, *params, *setter);
    });
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    frame();
    EXPECT_EQ(count(drawn_text(), "Drums##2"), 1u) << drawn_text();  // the captions
    // The name is saved as "Kick ## hard", but spaces leave no quads, so the expected text has
    // none.
    EXPECT_EQ(count(drawn_text(), "Kick##hard"), 1u) << drawn_text();

    open_combo(0.0f, 90.0f);  // category pop-up: caption and row
    EXPECT_EQ(count(drawn_text(), "Drums##2"), 2u) << drawn_text();
    // Closes the pop-up, so its row does not add to the counts below.
    click(ImVec2(1200.0f, 15.0f));
    open_combo(90.0f + spacing, 230.0f);  // preset pop-up: caption and the user row
    EXPECT_EQ(count(drawn_text(), "Kick##hard"), 2u) << drawn_text();
    // The bytes C2 B7 are the middle dot in UTF-8. It follows one of the two names, which tells
    // the list row from the caption.
    EXPECT_EQ(count(drawn_text(), "Kick##hard\xC2\xB7"), 1u) << drawn_text();
    click(ImVec2(1200.0f, 15.0f));

    editor->with_state([](EditorUiState& state) { PresetBar::open_save_as(state); });
    // Adds up what stands left of the chooser: the two labels, the 200 and 110 point fields, and
    // the spacing after each.
    const float before = ImGui::CalcTextSize("Name").x + spacing + 200.0f + spacing +
                         ImGui::CalcTextSize("Category").x + spacing + 110.0f + spacing;
    open_combo(before, 24.0f);  // the form's chooser: the category field and the chooser's row
    EXPECT_EQ(count(drawn_text(), "Drums##2"), 2u) << drawn_text();
}

TEST_F(PresetBarTextTest, TheRowsTooltipHoldsTheWholeNote) {
    ASSERT_TRUE(PresetLibrary::save(PresetLibrary::folder(), "User", "Pad", plugin::HostState::snapshot(*params)));
    const fs::path pad = PresetLibrary::folder() / "User" / "Pad.json";
    std::string json = read_file(pad);
    std::string note, escaped;
    // Each line is 41 characters and a newline, so the note has 4200 bytes. The escaped copy
    // spells the newline as backslash and n, since a JSON string may not contain a raw one.
    for (int i = 0; i < 100; ++i) {  // 4 KB, more than a formatted ImGui text holds
        note += "a line of the note, forty characters long\n";
        escaped += "a line of the note, forty characters long\\n";
    }
    const std::size_t at = json.find("\"note\": \"\"");
    ASSERT_NE(at, std::string::npos) << json;
    // 10 is the length of the empty note member being replaced, quotes included.
    json.replace(at, 10, "\"note\": \"" + escaped + "\"");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // reload() reads it.
    std::ofstream(pad) << json;
    editor->with_state([&](EditorUiState& state) {
        state.reload(std::nullopt);
        ASSERT_EQ(state.preset_list.size(), 2u);
        // Shows that loading kept the whole note, so a short tooltip below can only come from
        // drawing.
        ASSERT_EQ(state.preset_list[1].preset.note, note);
        state.select_preset(1, *params, *setter);
    });
    frame();
    open_combo(90.0f + ImGui::GetStyle().ItemSpacing.x, 230.0f);
    // ImGui names combo pop-ups and tooltips itself, by a running number.
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_TRUE(popup != nullptr && popup->Active);
    gui.mouse = ImVec2(popup->Pos.x + 20.0f, popup->Pos.y + popup->WindowPadding.y + 4.0f);  // the one row
    // ImGui computes a window's ContentSize from what was submitted the frame before, so the
    // tooltip needs a second frame.
    frame();
    frame();
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_TRUE(tooltip != nullptr && tooltip->Active);
    // A cut note would be shorter than the full text; wrapped lines may make it taller.
    EXPECT_GE(tooltip->ContentSize.y, ImGui::CalcTextSize(note.c_str()).y);
}

TEST(PresetCategories, OneRowPerCaseFoldedCategoryAndUserAlwaysOffered) {
    std::vector<plugin::PresetEntry> list = PresetLibrary::factory_list();
    for (const char* category : {"drums", "Drums", "Keys"}) {
        plugin::PresetEntry entry;
        entry.category = category;
        entry.user_flag = true;
        list.push_back(entry);
    }
    // Categories that differ in case share a row under the first spelling met, here "drums".
    // "User" is appended when no entry has it, and not doubled when one does.
    EXPECT_EQ(preset_categories(list), (std::vector<std::string>{"Init", "drums", "Keys", "User"}));
    list.back().category = "User";
    EXPECT_EQ(preset_categories(list), (std::vector<std::string>{"Init", "drums", "User"}));
}

}  // namespace
}  // namespace kesmor::editor::testing

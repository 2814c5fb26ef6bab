#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "editor_fixture.hpp"
#include "kesmor/editor/preset_bar.hpp"
#include "kesmor/plugin/preset_library.hpp"

namespace kesmor::editor::testing {
namespace {

using plugin::ParamId;
using plugin::PresetLibrary;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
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
        plugin::PluginParams values;
        values.set_f32(ParamId::Mix, mix);
        ASSERT_TRUE(PresetLibrary::save(folder(), category, name, plugin::HostState::snapshot(values)));
    }
    std::size_t index_of(const std::string& category, const std::string& name) {
        for (std::size_t i = 0; i < state_.preset_list.size(); ++i) {
            if (state_.preset_list[i].category == category && state_.preset_list[i].name == name) return i;
        }
        return SIZE_MAX;
    }

    EditorUiState state_ = EditorUiState::create();
};

TEST_F(PresetBarTest, FreshInstanceShowsInitAndTouchesNothing) {
    EXPECT_EQ(state().current_preset, std::optional<std::size_t>(0));
    EXPECT_EQ(state().current_category, "Init");
    ASSERT_NE(state().current_entry(), nullptr);
    EXPECT_EQ(state().current_entry()->name, "Init");
    EXPECT_FALSE(PresetBar::save_enabled(state()));
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(setter->events.empty());
}

TEST_F(PresetBarTest, SaveAsWritesIntoTheCategoryFolderAndSelectsIt) {
    PresetBar::open_save_as(state());
    EXPECT_TRUE(state().save_as_open);
    EXPECT_EQ(state().save_as_name, "Init");
    EXPECT_EQ(state().save_as_category, "User");
    state().save_as_name = "Warm.";
    PresetBar::confirm_save_as(state(), *setter);
    EXPECT_TRUE(fs::exists(folder() / "User" / "Warm.json"));
    EXPECT_FALSE(state().save_as_open);
    EXPECT_EQ(state().status_text, "saved");
    ASSERT_NE(state().current_entry(), nullptr);
    EXPECT_EQ(state().current_entry()->name, "Warm");
    EXPECT_EQ(state().current_category, "User");
    EXPECT_TRUE(PresetBar::save_enabled(state()));
}

TEST_F(PresetBarTest, SaveErrorShowsTheLibraryMessageAndKeepsTheForm) {
    PresetBar::open_save_as(state());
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
    params->set_f32(ParamId::Mix, 0.25f);
    PresetBar::save(state(), *setter);
    EXPECT_EQ(state().status_text, "saved");
    const fs::path kick = folder() / "Drums" / "Kick.json";
    EXPECT_NE(read_file(kick).find("\"f32\": 0.25"), std::string::npos);
    EXPECT_EQ(state().current_entry()->name, "Kick");

    PresetBar::delete_clicked(state());
    EXPECT_TRUE(state().delete_armed);
    EXPECT_TRUE(fs::exists(kick));
    PresetBar::delete_clicked(state());
    EXPECT_FALSE(fs::exists(kick));
    EXPECT_FALSE(state().delete_armed);
    EXPECT_EQ(state().status_text, "deleted");
    EXPECT_EQ(state().current_preset, std::nullopt);
    EXPECT_EQ(state().current_category, "Drums");
    EXPECT_EQ(state().preset_list.size(), 1u);
}

TEST_F(PresetBarTest, PickingACategoryAppliesItsFirstPreset) {
    write_preset("Drums", "Snare", 0.4f);
    write_preset("Drums", "Kick", 0.5f);
    recreate();
    PresetBar::pick_category(state(), "Drums", *setter, *params);
    EXPECT_EQ(state().current_entry()->name, "Kick");
    EXPECT_TRUE(setter->well_formed());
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
    const std::size_t last = state().preset_list.size() - 1;
    PresetBar::step(state(), -1, *setter, *params);  // "◀" on Init
    EXPECT_EQ(state().current_preset, last);
    EXPECT_EQ(state().current_category, "User");
    PresetBar::delete_clicked(state());
    PresetBar::step(state(), 1, *setter, *params);  // "▶" on the last entry
    EXPECT_EQ(state().current_preset, std::optional<std::size_t>(0));
    EXPECT_EQ(state().current_category, "Init");
    EXPECT_FALSE(state().delete_armed);
    EXPECT_NEAR(params->plain(ParamId::Mix), 0.785f, 1e-6);  // Init applied
    state().current_preset.reset();
    PresetBar::step(state(), 1, *setter, *params);
    EXPECT_EQ(state().current_preset, std::optional<std::size_t>(0));
}

TEST(PresetCategories, OneRowPerCaseFoldedCategoryAndUserAlwaysOffered) {
    std::vector<plugin::PresetEntry> list = PresetLibrary::factory_list();
    for (const char* category : {"drums", "Drums", "Keys"}) {
        plugin::PresetEntry entry;
        entry.category = category;
        entry.user_flag = true;
        list.push_back(entry);
    }
    EXPECT_EQ(preset_categories(list), (std::vector<std::string>{"Init", "drums", "Keys", "User"}));
    list.back().category = "User";
    EXPECT_EQ(preset_categories(list), (std::vector<std::string>{"Init", "drums", "User"}));
}

}  // namespace
}  // namespace kesmor::editor::testing

/*
 * Draws the preset row of the editor and carries out its buttons. Each call of show draws one of
 * two forms, picked by save_as_open: the name and category form, or the pickers with their
 * buttons. What is chosen, typed or armed lives in EditorUiState and so carries over from frame to
 * frame. Choosing and stepping go through select_preset, which is handed the setter; saving takes
 * a snapshot from the setter, writes it through PresetLibrary and reloads the list. The outcome of
 * saving and deleting goes into status_text, drawn at the end of the row.
 */
#include "kesmor/editor/preset_bar.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "kesmor/editor/editor_style.hpp"
#include "kesmor/presets/preset_library.hpp"

namespace kesmor::editor {

using plugin::PresetLibrary;

namespace {

constexpr ImU32 kStatusColour = unmultiplied(255, 176, 64);
constexpr std::string_view kUserCategory = "User";
constexpr std::string_view kInitCategory = "Init";

// Folds A to Z alone; bytes of other characters must match exactly, so an accented letter in two
// cases counts as two different ones.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Checks the text strictly: a lead byte gives the number of bytes that follow and the first bits
// of the code point, and the following bytes add six bits each. For C3 A9 the lead leaves 3 and
// the next byte 0x29, giving 0xE9. Empty text is valid.
bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            point = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            point = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            point = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the sequence's last byte. A text ending after two bytes of a three-byte
        // character has 2 >= 2 and is refused before anything past its end is read.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Indexed by the count of following bytes: the smallest code point that needs that many.
        // C0 80 decodes to 0, below 0x80, and is refused as an overlong form; surrogates and
        // values above 0x10FFFF are refused too.
        constexpr std::uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        if (point < kMinimum[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::string utf8_or_empty(const std::string& text) { return valid_utf8(text) ? text : std::string(); }

// ImGui hides what follows "##" in a label or caption; preset names and categories may hold
// it, so the bar draws their texts itself, whole.

// A combo box `width` points wide whose caption shows the whole text.
bool begin_combo(const char* id, float width, const std::string& caption, ImGuiComboFlags flags = 0) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Taken before BeginCombo, which moves the cursor on. The window pointer is kept for a like
    // reason: with the pop-up open, the current window is the pop-up, but the caption belongs in
    // the bar's draw list.
    const ImVec2 at = window->DC.CursorPos;
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo(id, nullptr, flags);
    // the caption's place as the combo box lays its own out: inside the frame padding, left of
    // the arrow button
    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = ImGui::GetFrameHeight();
    const float arrow = (flags & ImGuiComboFlags_NoArrowButton) != 0 ? 0.0f : height;
    const ImVec2 text_min(at.x + style.FramePadding.x, at.y + style.FramePadding.y);
    // Text beyond this corner is clipped. With a width of 90 and a frame height of 20 the caption
    // ends 70 points from the left, or at 90 without the arrow button.
    const ImVec2 text_max(std::max(at.x, at.x + width - arrow), at.y + height);
    ImGui::RenderTextClippedEx(window->DrawList, text_min, text_max, caption.data(), caption.data() + caption.size(),
                               nullptr, ImVec2(0.0f, 0.0f), nullptr);
    return open;
}

// A selectable row of a combo pop-up that shows the whole text.
bool selectable_row(const std::string& text, bool selected) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 at(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false);
    // The label is the same for all rows, so callers must push an ID of their own around each one.
    // The size covers the whole text, including anything after "##", and the text is drawn after
    // the selectable so that it lies over the highlight.
    const bool clicked = ImGui::Selectable("##row", selected, ImGuiSelectableFlags_SpanAvailWidth, size);
    ImGui::RenderText(at, text.data(), text.data() + text.size(), false);
    return clicked;
}

void status_label(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, kStatusColour);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

}  // namespace

// Keeps the order of first appearance and the first spelling: entries in Bass, Keys and bass give
// Bass, Keys, User. The user category is added at the end when the list has none, so an empty list
// still yields one category to pick.
std::vector<std::string> preset_categories(const std::vector<plugin::PresetEntry>& list) {
    std::vector<std::string> categories;
    for (const plugin::PresetEntry& entry : list) {
        bool known = false;
        for (const std::string& category : categories)
            known = known || equal_ignoring_ascii_case(category, entry.category);
        if (!known) categories.push_back(entry.category);
    }
    bool has_user = false;
    for (const std::string& category : categories) has_user = has_user || category == kUserCategory;
    if (!has_user) categories.emplace_back(kUserCategory);
    return categories;
}

bool PresetBar::save_enabled(const EditorUiState& state) {
    const plugin::PresetEntry* entry = state.current_entry();
    return entry != nullptr && entry->user_flag;
}

// Picking a category selects its first preset. A category without presets, such as an added User,
// becomes current with no preset chosen, and the setter isn't touched.
void PresetBar::pick_category(EditorUiState& state, const std::string& category, plugin::GuiParamSetter& setter,
                              const plugin::PluginParams& params) {
    for (std::size_t i = 0; i < state.preset_list.size(); ++i) {
        if (state.preset_list[i].category == category) {
            state.select_preset(i, params, setter);
            return;
        }
    }
    state.current_category = category;
    state.current_preset.reset();
}

// Steps through the whole list, whatever the category, and wraps at both ends. With five presets,
// stepping back from 0 gives (0 + 5 - 1) % 5 = 4; n is added first because the index is unsigned.
// Without a current preset either direction starts at 0.
void PresetBar::step(EditorUiState& state, int direction, plugin::GuiParamSetter& setter,
                     const plugin::PluginParams& params) {
    const std::size_t n = state.preset_list.size();
    if (n == 0) return;
    std::size_t index = 0;
    if (state.current_preset) {
        const std::size_t current = *state.current_preset % n;
        index = direction < 0 ? (current + n - 1) % n : (current + 1) % n;
    }
    state.select_preset(index, params, setter);
}

void PresetBar::save(EditorUiState& state, plugin::GuiParamSetter& setter) {
    const plugin::PresetEntry* entry = state.current_entry();
    if (entry == nullptr || !entry->user_flag) return;
    // Copied, because the reload below may replace the list the entry lives in.
    const std::string category = entry->category;
    const std::string name = entry->name;
    const plugin::HostState snapshot = setter.current_state();
    const Result<std::filesystem::path> written =
        PresetLibrary::save(PresetLibrary::folder(), category, name, snapshot);
    if (!written) {
        state.status_text = written.error();
        return;
    }
    state.reload(PresetTarget{category, name});
    state.status_text = "saved";
}

void PresetBar::open_save_as(EditorUiState& state) {
    state.save_as_open = true;
    state.delete_armed = false;
    state.status_text.clear();
    const plugin::PresetEntry* entry = state.current_entry();
    state.save_as_name = entry != nullptr ? entry->name : std::string();
    // Init is not proposed as a target for saving; a form opened from there starts with User
    // instead.
    state.save_as_category =
        state.current_category == kInitCategory ? std::string(kUserCategory) : state.current_category;
}

void PresetBar::confirm_save_as(EditorUiState& state, plugin::GuiParamSetter& setter) {
    const plugin::HostState snapshot = setter.current_state();
    const Result<std::filesystem::path> written =
        PresetLibrary::save(PresetLibrary::folder(), state.save_as_category, state.save_as_name, snapshot);
    // On failure the form stays open with the typed texts, and the list isn't reloaded.
    if (!written) {
        state.status_text = written.error();
        return;
    }
    const std::filesystem::path& path = written.value();
    // The names to look for come from the path that was written, not from the typed texts: the
    // parent folder is the category and the file name without its extension the preset. A part
    // that isn't valid UTF-8 becomes an empty string.
    state.reload(
        PresetTarget{utf8_or_empty(path.parent_path().filename().string()), utf8_or_empty(path.stem().string())});
    state.save_as_open = false;
    state.status_text = "saved";
}

void PresetBar::cancel_save_as(EditorUiState& state) {
    state.save_as_open = false;
    state.status_text.clear();
}

// Takes two clicks: the first arms, and show then changes the button's label; the second tries to
// delete and disarms, whether or not that succeeded.
void PresetBar::delete_clicked(EditorUiState& state) {
    if (!state.delete_armed) {
        state.delete_armed = true;
        return;
    }
    const plugin::PresetEntry* entry = state.current_entry();
    Result<void> removed;
    if (entry != nullptr) removed = PresetLibrary::delete_preset(*entry);
    state.reload(std::nullopt);
    state.delete_armed = false;
    state.status_text = removed ? "deleted" : removed.error();
}

void PresetBar::show(EditorUiState& state, plugin::GuiParamSetter& setter, const plugin::PluginParams& params) {
    if (state.save_as_open) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Name");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(200.0f);
        ImGui::InputText("##save-as-name", &state.save_as_name);
        ImGui::SameLine();
        ImGui::TextUnformatted("Category");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(110.0f);
        ImGui::InputText("##save-as-category", &state.save_as_category);
        ImGui::SameLine();
        if (begin_combo("##save-as-chooser", 24.0f, "\xE2\x96\xBE", ImGuiComboFlags_NoArrowButton)) {
            const std::vector<std::string> categories = preset_categories(state.preset_list);
            for (std::size_t i = 0; i < categories.size(); ++i) {
                if (categories[i] == kInitCategory) continue;
                ImGui::PushID(static_cast<int>(i));
                if (selectable_row(categories[i], false)) state.save_as_category = categories[i];
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::SameLine();
        if (ImGui::Button("OK")) confirm_save_as(state, setter);
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) cancel_save_as(state);
        ImGui::SameLine();
        status_label(state.status_text);
        return;
    }

    // 1. category picker
    std::optional<std::string> picked;
    if (begin_combo("##preset-category", 90.0f, state.current_category)) {
        const std::vector<std::string> categories = preset_categories(state.preset_list);
        for (std::size_t i = 0; i < categories.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (selectable_row(categories[i], categories[i] == state.current_category)) picked = categories[i];
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (picked) pick_category(state, *picked, setter, params);

    // 2. preset picker
    ImGui::SameLine();
    // Looked up after the category choice above, so the caption already follows that choice.
    const plugin::PresetEntry* current = state.current_entry();
    const std::string caption = current != nullptr ? current->name : std::string("\xE2\x80\x94");
    if (begin_combo("##preset-name", 230.0f, caption)) {
        std::optional<std::size_t> clicked;
        for (std::size_t i = 0; i < state.preset_list.size(); ++i) {
            const plugin::PresetEntry& entry = state.preset_list[i];
            if (entry.category != state.current_category) continue;
            const std::string row = entry.user_flag ? entry.name + "  \xC2\xB7" : entry.name;
            // The index in the whole list serves as ID, so two presets with the same name stay
            // distinct.
            ImGui::PushID(static_cast<int>(i));
            if (selectable_row(row, state.current_preset == i)) clicked = i;
            if (ImGui::IsItemHovered() && !entry.preset.note.empty()) {
                // unformatted: a formatted tooltip would cut the note at ImGui's 3 KB text buffer
                ImGui::BeginTooltip();
                ImGui::TextUnformatted(entry.preset.note.data(), entry.preset.note.data() + entry.preset.note.size());
                ImGui::EndTooltip();
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
        if (clicked) state.select_preset(*clicked, params, setter);
    }

    // 3., 4. previous and next over the whole list
    ImGui::SameLine();
    if (ImGui::Button("\xE2\x97\x80")) step(state, -1, setter, params);
    ImGui::SameLine();
    if (ImGui::Button("\xE2\x96\xB6")) step(state, 1, setter, params);

    // 5. separator
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0.0f, 6.0f);

    // 6. - 8. Save, Save as..., Delete
    const bool user_preset = save_enabled(state);
    ImGui::BeginDisabled(!user_preset);
    if (ImGui::Button("Save")) save(state, setter);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Save as\xE2\x80\xA6")) open_save_as(state);
    ImGui::SameLine();
    // Asked again, since Save just above may have reloaded the list within this frame.
    ImGui::BeginDisabled(!save_enabled(state));
    // ImGui takes the ID from "###" on, so both labels belong to the same button and arming it
    // doesn't make it a new item.
    if (ImGui::Button(state.delete_armed ? "Really delete?###delete" : "Delete###delete")) delete_clicked(state);
    ImGui::EndDisabled();

    // 9. status
    ImGui::SameLine();
    status_label(state.status_text);
}

}  // namespace kesmor::editor

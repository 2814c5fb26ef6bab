// The atlas a GUI context builds from the editor's font set (the same function, without a
// window): names in other scripts are drawn with their own glyphs, in Kalam where it has them and
// in the fallback font otherwise, and a character no font has is drawn as U+FFFD.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>  // ImTextCharFromUtf8

#include "kesmor/window/fonts.hpp"

namespace kesmor::window {
namespace {

// A toolkit context on an atlas built from the editor's font set at a scale factor.
class FontAtlasTest : public ::testing::Test {
protected:
    void build(float scale) {
        fonts_ = build_font_atlas(atlas_, FontDefinitions::with_kalam(), scale);
        ASSERT_TRUE(fonts_.built);
        ASSERT_EQ(fonts_.families.size(), 1u);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        atlas_.GetTexDataAsAlpha8(&pixels, &width, &height);
        atlas_.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1)));
        context_ = ImGui::CreateContext(&atlas_);
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().DisplaySize = ImVec2(1304, 398);
    }
    void TearDown() override {
        if (context_ != nullptr) ImGui::DestroyContext(context_);
    }

    ImFont* kalam() const { return fonts_.families[0].second; }

    // The code points of the glyph quads that drawing `text` in `font` puts into a draw list, in
    // order (spaces draw nothing): each quad is matched to a glyph of the font by its texture
    // corners.
    std::vector<unsigned> drawn(ImFont* font, const std::string& text) {
        std::vector<unsigned> codepoints;
        ImGui::NewFrame();
        ImDrawList* list = ImGui::GetForegroundDrawList();
        const int first = list->VtxBuffer.Size;
        list->AddText(font, 30.0f, ImVec2(10, 10), IM_COL32_WHITE, text.c_str());
        for (int i = first; i + 3 < list->VtxBuffer.Size; i += 4) {
            const ImDrawVert& top_left = list->VtxBuffer[i];
            const ImDrawVert& bottom_right = list->VtxBuffer[i + 2];
            unsigned found = 0;
            for (const ImFontGlyph& glyph : font->Glyphs)
                if (glyph.Visible && top_left.uv.x == glyph.U0 && top_left.uv.y == glyph.V0 &&
                    bottom_right.uv.x == glyph.U1 && bottom_right.uv.y == glyph.V1) {
                    found = glyph.Codepoint;
                    break;
                }
            codepoints.push_back(found);
        }
        ImGui::EndFrame();
        return codepoints;
    }

    // The code points of `text` without spaces.
    static std::vector<unsigned> letters(const std::string& text) {
        std::vector<unsigned> codepoints;
        for (const char* p = text.c_str(); *p != 0;) {
            unsigned c = 0;
            p += ImTextCharFromUtf8(&c, p, nullptr);
            if (c != ' ') codepoints.push_back(c);
        }
        return codepoints;
    }

    ImFontAtlas atlas_;
    AtlasFonts fonts_;
    ImGuiContext* context_ = nullptr;
};

// Preset and category names as the preset library keeps them (every letter stays).
const char* const kNames[] = {
    "Басы",                // Cyrillic
    "Тёплый",              // Cyrillic with "ё"
    "Ζεστό πιάνο",         // Greek with tonos
    "Crème brûlée",        // Latin-1 accents
    "Žluťoučký kůň",       // Latin Extended-A
    "Phở Đà Nẵng",         // Latin Extended Additional (Vietnamese)
    "Ǆemal ẞ ſ",           // Latin Extended-B, capital sharp s, long s
    "Ўзбек Ґанок Її Єє",   // Cyrillic of other languages
    "Ἀθῆναι",              // polytonic Greek
    "Երևան თბილისი",       // Armenian and Georgian
    "№ 5 — “Lead” ★ ♪ €",  // punctuation and symbols
};

TEST_F(FontAtlasTest, NamesInOtherScriptsAreDrawnWithTheirOwnGlyphsInBothFamilies) {
    build(1.0f);
    for (ImFont* font : {fonts_.default_font, kalam()}) {
        ASSERT_NE(font, nullptr);
        for (const char* name : kNames) {
            SCOPED_TRACE(std::string(font == kalam() ? "kalam: " : "default: ") + name);
            EXPECT_EQ(drawn(font, name), letters(name));
            for (unsigned c : letters(name))
                EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << c;
        }
    }
}

TEST_F(FontAtlasTest, KalamKeepsItsOwnLettersAndTheFallbackMatchesItsSize) {
    build(1.0f);
    // Kalam alone, for comparison
    ImFontAtlas alone;
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    const auto data = kalam_bold_font();
    ImFont* own = alone.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.data()), static_cast<int>(data.size()),
                                             48.0f, &config, editor_glyph_ranges());
    ASSERT_TRUE(alone.Build());
    for (char32_t c : {U'a', U'K', U'é', U'ž', U'…'}) {
        const ImFontGlyph* mine = own->FindGlyphNoFallback(static_cast<ImWchar>(c));
        const ImFontGlyph* merged = kalam()->FindGlyphNoFallback(static_cast<ImWchar>(c));
        ASSERT_NE(mine, nullptr) << static_cast<unsigned>(c);
        ASSERT_NE(merged, nullptr);
        EXPECT_EQ(merged->AdvanceX, mine->AdvanceX) << static_cast<unsigned>(c);
        EXPECT_EQ(merged->Y1 - merged->Y0, mine->Y1 - mine->Y0) << static_cast<unsigned>(c);
    }
    // Kalam has no Cyrillic: "Б" comes from the fallback, at the height of Kalam's capitals
    // (within a fifth), not the fallback's own larger em
    EXPECT_EQ(own->FindGlyphNoFallback(u'Б'), nullptr);
    const ImFontGlyph* be = kalam()->FindGlyphNoFallback(u'Б');
    const ImFontGlyph* b = kalam()->FindGlyphNoFallback(u'B');
    ASSERT_NE(be, nullptr);
    ASSERT_NE(b, nullptr);
    const float ratio = (be->Y1 - be->Y0) / (b->Y1 - b->Y0);
    EXPECT_GT(ratio, 0.8f);
    EXPECT_LT(ratio, 1.2f);
}

TEST_F(FontAtlasTest, ACharacterNoFontHasIsDrawnAsTheReplacementCharacter) {
    build(1.0f);
    for (ImFont* font : {fonts_.default_font, kalam()}) {
        ASSERT_NE(font->FallbackGlyph, nullptr);
        EXPECT_EQ(font->FallbackChar, 0xFFFD);
        // CJK is not in the set
        EXPECT_EQ(drawn(font, "漢A"), (std::vector<unsigned>{0xFFFD, 'A'}));
    }
}

TEST_F(FontAtlasTest, AtlasStaysSmallAtTwiceTheScale) {
    {
        ImFontAtlas at_one;
        build_font_atlas(at_one, FontDefinitions::with_kalam(), 1.0f);
        std::printf("atlas at 100 %%: %d x %d\n", at_one.TexWidth, at_one.TexHeight);
    }
    // the atlas is built once per context and scale; at 200 % the glyphs have four times the area
    build(2.0f);
    std::printf("atlas at 200 %%: %d x %d\n", atlas_.TexWidth, atlas_.TexHeight);
    EXPECT_LE(atlas_.TexWidth, 4096);
    EXPECT_LE(atlas_.TexHeight, 4096);
}

}  // namespace
}  // namespace kesmor::window

#include "kesmor/window/fonts.hpp"

#include <cstdio>

#include <stb/stb_truetype.h>

// The font files are copied into the binary when it is built (their paths come from the build).
#ifndef KESMOR_KALAM_TTF
#error "KESMOR_KALAM_TTF must name the Kalam Bold font file"
#endif
#ifndef KESMOR_FALLBACK_TTF
#error "KESMOR_FALLBACK_TTF must name the fallback font file"
#endif

asm(".pushsection .rodata.kesmor_fonts, \"a\", @progbits\n"
    ".balign 16\n"
    ".hidden kesmor_kalam_bold_begin\n"
    ".globl kesmor_kalam_bold_begin\n"
    "kesmor_kalam_bold_begin:\n"
    ".incbin \"" KESMOR_KALAM_TTF
    "\"\n"
    ".hidden kesmor_kalam_bold_end\n"
    ".globl kesmor_kalam_bold_end\n"
    "kesmor_kalam_bold_end:\n"
    ".balign 16\n"
    ".hidden kesmor_fallback_begin\n"
    ".globl kesmor_fallback_begin\n"
    "kesmor_fallback_begin:\n"
    ".incbin \"" KESMOR_FALLBACK_TTF
    "\"\n"
    ".hidden kesmor_fallback_end\n"
    ".globl kesmor_fallback_end\n"
    "kesmor_fallback_end:\n"
    ".popsection\n");

extern "C" {
extern const std::uint8_t kesmor_kalam_bold_begin[];
extern const std::uint8_t kesmor_kalam_bold_end[];
extern const std::uint8_t kesmor_fallback_begin[];
extern const std::uint8_t kesmor_fallback_end[];
}

namespace kesmor::window {

namespace {

// Every script here is written left to right with one glyph per character, as the toolkit draws
// text (no shaping, no reordering). A range may hold characters no font has; they are skipped.
const ImWchar kEditorGlyphRanges[] = {
    0x0020, 0x024F,  // Basic Latin, Latin-1 Supplement, Latin Extended-A and -B
    0x0250, 0x02FF,  // IPA extensions, spacing modifier letters
    0x0300, 0x036F,  // combining diacritical marks
    0x0370, 0x03FF,  // Greek and Coptic ("Ω" U+03A9)
    0x0400, 0x052F,  // Cyrillic, Cyrillic Supplement
    0x0530, 0x058F,  // Armenian
    0x10A0, 0x10FF,  // Georgian
    0x1C80, 0x1C8F,  // Cyrillic Extended-C
    0x1D00, 0x1DBF,  // phonetic extensions (Latin, Greek and Cyrillic letters)
    0x1E00, 0x1EFF,  // Latin Extended Additional (Vietnamese, Welsh, ...)
    0x1F00, 0x1FFF,  // Greek Extended (polytonic Greek)
    0x2000, 0x209F,  // general punctuation ("…" U+2026, dashes, quotes), super- and subscripts
    0x20A0, 0x20CF,  // currency signs
    0x2100, 0x218F,  // letter-like symbols ("№", "™", "℃"), number forms (fractions, Roman numerals)
    0x2190, 0x21FF,  // arrows
    0x2200, 0x22FF,  // mathematical operators ("−" U+2212, "±" is Latin-1)
    0x2460, 0x24FF,  // enclosed alphanumerics ("①")
    0x25A0, 0x25FF,  // geometric shapes ("▶" U+25B6, "▾" U+25BE, "◀" U+25C0)
    0x2600, 0x27BF,  // miscellaneous symbols and dingbats ("★", "♪", "✓")
    0x2C60, 0x2C7F,  // Latin Extended-C
    0x2DE0, 0x2DFF,  // Cyrillic Extended-A
    0xA640, 0xA69F,  // Cyrillic Extended-B
    0xA720, 0xA7FF,  // Latin Extended-D
    0xAB30, 0xAB6F,  // Latin Extended-E
    0xFB00, 0xFB06,  // Latin ligatures ("ﬁ")
    0xFFFD, 0xFFFD,  // the replacement character, drawn for any character no font of the set has
    0,
};

}  // namespace

std::span<const std::uint8_t> kalam_bold_font() noexcept {
    return {kesmor_kalam_bold_begin, static_cast<std::size_t>(kesmor_kalam_bold_end - kesmor_kalam_bold_begin)};
}

std::span<const std::uint8_t> fallback_symbol_font() noexcept {
    return {kesmor_fallback_begin, static_cast<std::size_t>(kesmor_fallback_end - kesmor_fallback_begin)};
}

const ImWchar* editor_glyph_ranges() noexcept { return kEditorGlyphRanges; }

namespace {

// The pixel height at which `fallback` has the same em size as `font` at `size_pixels` (the
// toolkit sizes a font by its ascent minus descent, which differs between fonts: handwriting
// with tall ascenders would otherwise get fallback letters far larger than its own).
float matching_size(std::span<const std::uint8_t> font, std::span<const std::uint8_t> fallback, float size_pixels) {
    stbtt_fontinfo a{}, b{};
    if (font.empty() || fallback.empty() ||
        stbtt_InitFont(&a, font.data(), stbtt_GetFontOffsetForIndex(font.data(), 0)) == 0 ||
        stbtt_InitFont(&b, fallback.data(), stbtt_GetFontOffsetForIndex(fallback.data(), 0)) == 0)
        return size_pixels;
    // pixels per em at a pixel height of 1
    const float em_a = stbtt_ScaleForPixelHeight(&a, 1.0f) / stbtt_ScaleForMappingEmToPixels(&a, 1.0f);
    const float em_b = stbtt_ScaleForPixelHeight(&b, 1.0f) / stbtt_ScaleForMappingEmToPixels(&b, 1.0f);
    return em_a > 0.0f && em_b > 0.0f ? size_pixels * em_a / em_b : size_pixels;
}

// Merges the fallback into the font added last: it adds only the characters that font lacks.
void merge_fallback(ImFontAtlas& atlas, std::span<const std::uint8_t> font, float size_pixels) {
    const std::span<const std::uint8_t> data = fallback_symbol_font();
    if (data.empty()) return;
    ImFontConfig config;
    config.MergeMode = true;  // glyphs the font has already stay its own
    config.FontDataOwnedByAtlas = false;
    // Thousands of glyphs: one sample per pixel keeps the atlas small (the font's own glyphs
    // keep the toolkit's finer horizontal sampling).
    config.OversampleH = 1;
    config.OversampleV = 1;
    std::snprintf(config.Name, sizeof config.Name, "DejaVu Sans (fallback)");
    const float size = font.empty() ? size_pixels : matching_size(font, data, size_pixels);
    atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.data()), static_cast<int>(data.size()), size, &config,
                               editor_glyph_ranges());
}

}  // namespace

AtlasFonts build_font_atlas(ImFontAtlas& atlas, const FontDefinitions& definitions, float scale) {
    AtlasFonts fonts;
    atlas.Clear();
    ImFontConfig base;
    base.SizePixels = definitions.default_size_pixels * scale;
    fonts.default_font = atlas.AddFontDefault(&base);
    merge_fallback(atlas, {}, base.SizePixels);
    for (const FontFace& face : definitions.faces) {
        if (face.data.empty()) {
            fonts.without_data.push_back(face.family);
            continue;
        }
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;
        std::snprintf(config.Name, sizeof config.Name, "%s", face.family.c_str());
        ImFont* font =
            atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(face.data.data()), static_cast<int>(face.data.size()),
                                       face.size_pixels * scale, &config, editor_glyph_ranges());
        merge_fallback(atlas, face.data, face.size_pixels * scale);
        if (font != nullptr) fonts.families.emplace_back(face.family, font);
    }
    fonts.built = atlas.Build();
    return fonts;
}

FontDefinitions FontDefinitions::with_kalam(float kalam_size_pixels) {
    FontDefinitions definitions;
    definitions.faces.push_back(FontFace{"kalam", kalam_bold_font(), kalam_size_pixels});
    return definitions;
}

}  // namespace kesmor::window

#pragma once
// Fonts stored with the program and the font set of a GUI context.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

namespace kesmor::window {

// Kalam Bold (SIL Open Font License), the editor's lettering.
std::span<const std::uint8_t> kalam_bold_font() noexcept;
// DejaVu Sans, merged into every font for the symbols and letters the others lack.
std::span<const std::uint8_t> fallback_symbol_font() noexcept;

// The characters every font of a context covers, from its own glyphs or the fallback's: every
// block of Latin, Greek and Cyrillic letters, Armenian and Georgian, combining accents, general
// punctuation, currency, letter-like and number forms, arrows, mathematical and technical
// symbols, shapes and dingbats, and U+FFFD, which the toolkit draws for a character no font has.
// Zero-terminated pairs, as the toolkit takes them.
const ImWchar* editor_glyph_ranges() noexcept;

// One font added under a family name; its data must outlive every context that uses it.
struct FontFace {
    std::string family;
    std::span<const std::uint8_t> data;
    float size_pixels = 32.0f;  // the atlas size; text drawn larger or smaller is scaled
};

// The font set handed to a context: the toolkit's default font (with the fallback merged in)
// plus named faces.
struct FontDefinitions {
    float default_size_pixels = 13.0f;
    std::vector<FontFace> faces;

    // The defaults plus the family "kalam" (Kalam Bold).
    static FontDefinitions with_kalam(float kalam_size_pixels = 48.0f);
};

// The fonts of an atlas built from a font set.
struct AtlasFonts {
    ImFont* default_font = nullptr;
    std::vector<std::pair<std::string, ImFont*>> families;  // in the set's order
    std::vector<std::string> without_data;                  // families left out: no font data
    bool built = false;                                     // the atlas was built
};

// Clears `atlas` and fills it with the set rasterised at `scale` pixels per point: the toolkit's
// default font and each face, each with the fallback merged in glyph by glyph (a character the
// font has keeps its own glyph; the fallback's, scaled to the same em size, fill the rest of
// `editor_glyph_ranges`). Then builds the atlas. The face data must outlive the atlas.
AtlasFonts build_font_atlas(ImFontAtlas& atlas, const FontDefinitions& definitions, float scale);

}  // namespace kesmor::window

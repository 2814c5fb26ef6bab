#pragma once
// Fonts stored with the program and the font set of a GUI context.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

namespace kesmor::window {

// Kalam Bold (SIL Open Font License), the editor's lettering.
std::span<const std::uint8_t> kalam_bold_font() noexcept;
// DejaVu Sans, merged into every font for the symbols and letters the others lack.
std::span<const std::uint8_t> fallback_symbol_font() noexcept;

// The characters every font of a context covers: Latin-1, Latin Extended-A (Slovak, Czech and
// the other Central European letters), Greek, general punctuation (dashes, "…"), arrows, "−"
// and the small triangles "▶" "▾" "◀". Zero-terminated pairs, as the toolkit takes them.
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

}  // namespace kesmor::window

#include "kesmor/window/fonts.hpp"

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
    ".incbin \"" KESMOR_KALAM_TTF "\"\n"
    ".hidden kesmor_kalam_bold_end\n"
    ".globl kesmor_kalam_bold_end\n"
    "kesmor_kalam_bold_end:\n"
    ".balign 16\n"
    ".hidden kesmor_fallback_begin\n"
    ".globl kesmor_fallback_begin\n"
    "kesmor_fallback_begin:\n"
    ".incbin \"" KESMOR_FALLBACK_TTF "\"\n"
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

const ImWchar kEditorGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 ("·" U+00B7, "×", "µ", "°")
    0x0100, 0x017F,  // Latin Extended-A (č, ď, ě, ľ, ĺ, ň, ř, ŕ, š, ť, ů, ž, ...)
    0x0391, 0x03C9,  // Greek ("Ω" U+03A9)
    0x2010, 0x2027,  // dashes, quotes, bullet, "…" U+2026
    0x2190, 0x2193,  // arrows
    0x2212, 0x2212,  // "−" minus sign
    0x25B2, 0x25C4,  // "▶" U+25B6, "▾" U+25BE, "◀" U+25C0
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

FontDefinitions FontDefinitions::with_kalam(float kalam_size_pixels) {
    FontDefinitions definitions;
    definitions.faces.push_back(FontFace{"kalam", kalam_bold_font(), kalam_size_pixels});
    return definitions;
}

}  // namespace kesmor::window

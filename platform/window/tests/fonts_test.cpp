// The fonts stored in the binary and the character ranges every font of a context covers (the
// glyphs themselves are checked in a built atlas by the window tests).

#include "kesmor/window/fonts.hpp"

#include <gtest/gtest.h>

namespace kesmor::window {
namespace {

bool is_truetype(std::span<const std::uint8_t> data) {
    return data.size() > 12 && data[0] == 0 && data[1] == 1 && data[2] == 0 && data[3] == 0;
}

TEST(Fonts, StoredFilesAreTrueType) {
    EXPECT_TRUE(is_truetype(kalam_bold_font()));
    EXPECT_GT(kalam_bold_font().size(), 400'000u);
    EXPECT_TRUE(is_truetype(fallback_symbol_font()));
    const FontDefinitions definitions = FontDefinitions::with_kalam();
    ASSERT_EQ(definitions.faces.size(), 1u);
    EXPECT_EQ(definitions.faces[0].family, "kalam");
    EXPECT_EQ(definitions.faces[0].data.data(), kalam_bold_font().data());
}

TEST(Fonts, RangesCoverEveryCharacterTheEditorDraws) {
    const ImWchar* ranges = editor_glyph_ranges();
    auto covered = [&](char32_t c) {
        for (const ImWchar* r = ranges; r[0] != 0; r += 2)
            if (c >= r[0] && c <= r[1]) return true;
        return false;
    };
    for (char32_t c : {U'−', U'·', U'◀', U'▶', U'▾', U'…', U'Ω', U'—', U'–', U'×', U'µ', U'°', U'é', U'á', U'ô',
                       U'ä', U'č', U'ď', U'ě', U'ĺ', U'ľ', U'ň', U'ŕ', U'ř', U'š', U'ť', U'ů', U'ý', U'ž', U'Ž'})
        EXPECT_TRUE(covered(c)) << std::hex << static_cast<unsigned>(c);
}

}  // namespace
}  // namespace kesmor::window

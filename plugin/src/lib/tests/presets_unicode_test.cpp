// Lower-casing and white space come from the Unicode character database; the expected values
// below are read from UnicodeData.txt, SpecialCasing.txt and PropList.txt by hand.
#include <gtest/gtest.h>

#include "kesmor/presets/unicode_text.hpp"

namespace kesmor::plugin {
namespace {

TEST(PresetUnicode, FullLowerCaseMapping) {
    const struct {
        const char* text;
        const char* lower;
        const char* why;
    } cases[] = {
        {"Drums", "drums", "ASCII"},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "U+00C9 -> U+00E9"},
        {"\xD0\x96", "\xD0\xB6", "Cyrillic U+0416 -> U+0436"},
        {"\xE1\xBA\x9E", "\xC3\x9F", "capital sharp s U+1E9E -> U+00DF"},
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "Deseret U+10400 -> U+10428 (outside the BMP)"},
        {"\xC4\xB0", "i\xCC\x87", "U+0130 -> U+0069 U+0307 (SpecialCasing, unconditional)"},
        {"\xE2\x84\xAA", "k", "Kelvin sign U+212A -> U+006B"},
        {"\xC3\x9F", "\xC3\x9F", "sharp s is already lower case"},
        {"abc 123", "abc 123", "unchanged"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.text), c.lower) << c.why;
}

TEST(PresetUnicode, FinalSigmaRule) {
    // U+03A3 becomes U+03C2 after a cased letter when no cased letter follows (case-ignorable
    // characters such as the full stop and U+0301 are skipped on both sides), else U+03C3.
    const char* sigma = "\xCF\x83";
    const char* final_sigma = "\xCF\x82";
    const struct {
        std::string text;
        std::string lower;
    } cases[] = {
        {"\xCE\xA3", sigma},                                          // alone: no cased letter before
        {"\xCE\x91\xCE\xA3", std::string("\xCE\xB1") + final_sigma},  // end of a word
        {"\xCE\x91\xCE\xA3 ", std::string("\xCE\xB1") + final_sigma + " "},
        {"\xCE\x91\xCE\xA3\xCE\x91", std::string("\xCE\xB1") + sigma + "\xCE\xB1"},    // inside a word
        {"\xCE\x91\xCE\xA3.\xCE\x91", std::string("\xCE\xB1") + sigma + ".\xCE\xB1"},  // '.' is skipped
        {"\xCE\x91\xCC\x81\xCE\xA3", std::string("\xCE\xB1\xCC\x81") + final_sigma},   // U+0301 skipped before
        {"\xCE\xA3\xCE\x91\xCE\xA3", std::string(sigma) + "\xCE\xB1" + final_sigma},
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.text), c.lower) << c.text;
}

TEST(PresetUnicode, WhiteSpaceProperty) {
    for (const char32_t c : {U'\t', U'\n', U'\r', U' ', char32_t(0x85), char32_t(0xA0), char32_t(0x1680),
                             char32_t(0x2000), char32_t(0x2028), char32_t(0x202F), char32_t(0x3000)}) {
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
    }
    // zero width space, Mongolian vowel separator (not white space since Unicode 6.3), letters
    for (const char32_t c : {char32_t(0x200B), char32_t(0x180E), char32_t(0xFEFF), U'a', U'_', char32_t(0x10FFFF)}) {
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
    }
}

TEST(PresetUnicode, Utf8Validation) {
    EXPECT_TRUE(is_valid_utf8("plain"));
    EXPECT_TRUE(is_valid_utf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9"));
    EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBF"));   // U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xC0\x80"));          // overlong NUL
    EXPECT_FALSE(is_valid_utf8("\xE0\x80\xAF"));      // overlong '/'
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate U+D800
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xC3"));              // cut short
    EXPECT_FALSE(is_valid_utf8("\xFF"));
    EXPECT_EQ(decode_utf8("a\xFF"
                          "b"),
              U"a\uFFFDb");
    EXPECT_EQ(encode_utf8(U"\u00E9\U0001F3B9"), "\xC3\xA9\xF0\x9F\x8E\xB9");
}

}  // namespace
}  // namespace kesmor::plugin

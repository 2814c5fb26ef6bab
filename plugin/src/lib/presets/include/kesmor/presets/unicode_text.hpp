#pragma once
// UTF-8 text helpers of the preset library: validation, decoding, the Unicode White_Space
// property and the full lower-case mapping (the language-independent default case conversion).
#include <string>
#include <string_view>

namespace kesmor::plugin {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes UTF-8; each ill-formed sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

// Encodes code points as UTF-8; a value that is no scalar value becomes U+FFFD.
std::string encode_utf8(std::u32string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t code);

// The Cased and Case_Ignorable properties (used by the final-sigma rule).
bool is_cased(char32_t code);
bool is_case_ignorable(char32_t code);

// Full lower-case mapping of the whole text, with the final-sigma rule for U+03A3.
// Ill-formed UTF-8 is decoded as U+FFFD first.
std::string to_lower_full(std::string_view utf8);

}  // namespace kesmor::plugin

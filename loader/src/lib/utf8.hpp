#pragma once
// UTF-8 decoding as the loader needs it: validating an environment value, trimming white
// space, and turning the dynamic loader's byte message into text.

#include <cstddef>
#include <string>
#include <string_view>

namespace kesmor::loader::detail {

struct DecodedCodePoint {
    char32_t code_point = 0;
    std::size_t length = 1;  // bytes consumed; for an invalid sequence its maximal valid prefix (at least 1)
    bool valid = false;
};

DecodedCodePoint decode_utf8(std::string_view text, std::size_t pos) noexcept;
bool is_valid_utf8(std::string_view text) noexcept;
// Invalid sequences become U+FFFD, one per maximal invalid part.
std::string to_utf8_lossy(std::string_view bytes);
// Code points with the Unicode White_Space property.
bool is_white_space(char32_t code_point) noexcept;

}  // namespace kesmor::loader::detail

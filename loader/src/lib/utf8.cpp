#include "utf8.hpp"

namespace kesmor::loader::detail {

// pos must be below text.size(), since the lead byte is read before any bounds check; both loops
// below ensure it.
DecodedCodePoint decode_utf8(std::string_view text, std::size_t pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1, true};

    // Allowed range of the second byte: it excludes overlong forms, surrogates and
    // code points above U+10FFFF.
    std::size_t length = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
    char32_t code_point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0) second_low = 0xA0;
        if (lead == 0xED) second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) second_low = 0x90;
        if (lead == 0xF4) second_high = 0x8F;
    } else {
        return {0, 1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        // A cut-off sequence consumes the bytes present: E2 82 at the end of the text gives length
        // 2.
        if (pos + i >= text.size()) return {0, i, false};
        const unsigned char next = byte(pos + i);
        const unsigned char low = i == 1 ? second_low : 0x80;
        const unsigned char high = i == 1 ? second_high : 0xBF;
        // The offending byte is not consumed, as it may start a sequence itself: C2 41 gives
        // length 1, then 41 decodes as "A".
        if (next < low || next > high) return {0, i, false};
        // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
        code_point = (code_point << 6) | (next & 0x3F);
    }
    return {code_point, length, true};
}

bool is_valid_utf8(std::string_view text) noexcept {
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedCodePoint decoded = decode_utf8(text, pos);
        if (!decoded.valid) return false;
        pos += decoded.length;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const DecodedCodePoint decoded = decode_utf8(bytes, pos);
        if (decoded.valid) {
            text.append(bytes.substr(pos, decoded.length));
        } else {
            text.append("\xEF\xBF\xBD");  // U+FFFD REPLACEMENT CHARACTER
        }
        pos += decoded.length;
    }
    return text;
}

bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace kesmor::loader::detail

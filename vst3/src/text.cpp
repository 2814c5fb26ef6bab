/*
 * Converts between UTF-8 and UTF-16 and fills fixed-size char fields. Both directions work in
 * whole code points: decode feeds the UTF-16 writer, and append_utf8 takes what the UTF-16 reader
 * has put together. Input found to be malformed becomes U+FFFD and the loop goes on.
 */
#include "text.hpp"

#include <cstdint>

namespace kesmor::vst3 {

namespace {

// Decodes one character at `pos`; an invalid sequence becomes U+FFFD and one byte.
char32_t decode(std::string_view text, std::size_t& pos) noexcept {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        ++pos;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text loses one byte at a time: a final E2 82 gives two
    // U+FFFD.
    if (pos + length > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        // Skipping just the lead byte keeps what follows: E2 41 gives U+FFFD and then 'A'.
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        code = (code << 6) | (next & 0x3F);
    }
    pos += length;
    // The position has already moved past the whole sequence, so an encoded surrogate gives one
    // U+FFFD, not three.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0xFFFD;
    return code;
}

// Picks the shortest form for the code point: U+20AC takes three bytes, E2 82 AC.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

void utf8_to_utf16(std::string_view text, char16_t* out, std::size_t capacity) noexcept {
    if (out == nullptr || capacity == 0) return;
    std::size_t written = 0;
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] != '\0') {
        const char32_t code = decode(text, pos);
        const std::size_t units = code >= 0x10000 ? 2 : 1;
        // The >= keeps one unit for the NUL. With capacity 64 and 62 units written, a single unit
        // still fits but a surrogate pair does not, and the text ends there.
        if (written + units >= capacity) break;
        if (units == 2) {
            // For U+1F600, v is 0xF600, which gives the pair D83D DE00.
            const char32_t v = code - 0x10000;
            out[written++] = static_cast<char16_t>(0xD800 + (v >> 10));
            out[written++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out[written++] = static_cast<char16_t>(code);
        }
    }
    out[written] = u'\0';
}

std::string utf16_to_utf8(const char16_t* text, std::size_t capacity) {
    std::string out;
    if (text == nullptr) return out;
    for (std::size_t i = 0; i < capacity && text[i] != u'\0'; ++i) {
        char32_t code = text[i];
        // The bound on i + 1 comes before the read, so a high surrogate in the last unit is
        // treated as unpaired and becomes U+FFFD.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < capacity && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        append_utf8(out, code);
    }
    return out;
}

void copy_text(char* out, std::size_t capacity, std::string_view text) noexcept {
    if (out == nullptr || capacity == 0) return;
    const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    for (std::size_t i = 0; i < n; ++i) out[i] = text[i];
    // Clearing the whole rest also supplies the NUL, as n is at most capacity - 1, and leaves no
    // old bytes in the host's struct.
    for (std::size_t i = n; i < capacity; ++i) out[i] = '\0';
}

}  // namespace kesmor::vst3

#pragma once
// Text between the plug-in's UTF-8 and the host's UTF-16, into fixed-size fields.

#include <cstddef>
#include <string>
#include <string_view>

namespace kesmor::vst3 {

// Writes `text` into `out` (capacity `capacity` code units, NUL included), cut at a whole
// character; `out` always ends with a NUL.
void utf8_to_utf16(std::string_view text, char16_t* out, std::size_t capacity) noexcept;

// Reads a NUL-terminated UTF-16 text of at most `capacity` code units.
std::string utf16_to_utf8(const char16_t* text, std::size_t capacity);

// Copies `text` into a fixed char field, cut to fit, NUL-terminated.
void copy_text(char* out, std::size_t capacity, std::string_view text) noexcept;

}  // namespace kesmor::vst3

#pragma once
// The front plate's picture, drawn at build time and stored with the program as raw pixels.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kesmor::editor {

inline constexpr int kPlatePictureWidth = 1304;
inline constexpr int kPlatePictureHeight = 368;
inline constexpr std::size_t kPlatePictureBytes = std::size_t{kPlatePictureWidth} * kPlatePictureHeight * 4;

// RGBA, 8 bits per channel, unmultiplied, opaque, rows top to bottom.
std::span<const std::uint8_t> plate_picture();

}  // namespace kesmor::editor

#include "kesmor/editor/plate_picture.hpp"

// The generated picture is assembled into the library as it is; its path comes from the build.
#ifndef KESMOR_PLATE_PICTURE_FILE
#error "KESMOR_PLATE_PICTURE_FILE must name the generated raw plate picture"
#endif

#define KESMOR_STRINGIFY2(x) #x
#define KESMOR_STRINGIFY(x) KESMOR_STRINGIFY2(x)

__asm__(
    ".section .rodata.kesmor_plate_picture,\"a\",@progbits\n"
    ".balign 16\n"
    ".type kesmor_plate_picture_begin, @object\n"
    "kesmor_plate_picture_begin:\n"
    ".incbin \"" KESMOR_PLATE_PICTURE_FILE
    "\"\n"
    "kesmor_plate_picture_end:\n"
    ".previous\n");

extern "C" const std::uint8_t kesmor_plate_picture_begin[];
extern "C" const std::uint8_t kesmor_plate_picture_end[];

namespace kesmor::editor {

std::span<const std::uint8_t> plate_picture() {
    return {kesmor_plate_picture_begin,
            static_cast<std::size_t>(kesmor_plate_picture_end - kesmor_plate_picture_begin)};
}

}  // namespace kesmor::editor

#pragma once
// One stored plug-in build inside the module, and the table of all four.

#include <cstdint>
#include <string_view>

namespace kesmor::loader {

struct BuildImage {
    std::string_view digest;     // SHA-256 of the image, 64 lower-case hexadecimal characters
    const unsigned char* image;  // the shared object's bytes, unchanged
    std::uint64_t size;          // byte count of the image
    std::uint8_t level;          // CPU level the build was compiled for, 1 to 4
};

// Generated when the module is built (kesmor_embed_builds), rows in the order level 4, 3, 2, 1:
// the loader walks them in this order, so the highest usable level wins.
extern const BuildImage BUILD_IMAGES[4];

}  // namespace kesmor::loader

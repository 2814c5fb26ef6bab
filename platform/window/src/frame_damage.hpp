#pragma once
// Damage-limited drawing of the toolkit's frames: which frame-buffer pixels a frame draws
// differently from the frame before it, and the frame's draw data narrowed to those pixels.
// The window thread builds and presents every frame; a software renderer then rasterises only
// what changed. Internal to the window library.

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kesmor::window {

// Frame-buffer pixels of a frame, y upwards (GL's origin at the bottom left); x1 and y1 lie
// just outside.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const noexcept { return x1 <= x0 || y1 <= y0; }
    bool operator==(const PixelBox&) const = default;
};

inline PixelBox intersection(PixelBox a, PixelBox b) {
    return PixelBox{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The smallest box holding both; an empty box adds nothing.
inline PixelBox bounding(PixelBox a, PixelBox b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return PixelBox{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The frame buffer's size as the renderer takes it from the draw data.
PixelBox frame_buffer_of(const ImDrawData& frame);

// The scissor box the renderer sets for a command with this clip rectangle (it truncates its
// projected corners); empty where the renderer skips the command.
PixelBox scissor_of(const ImDrawData& frame, const ImVec4& clip);

// What a callback command of the frame draws, for the comparison: a hash of everything that
// decides its pixels and the pixels it may write. `always` marks a callback whose drawing
// cannot be known: the frame is then drawn whole.
struct CallbackFootprint {
    std::uint64_t hash = 0;
    PixelBox box;
    bool always = false;
};
using DescribeCallback = CallbackFootprint (*)(const ImDrawData& frame, const ImDrawCmd& command);

// Compares each frame's draw data with the last frame's. Commands match in drawing order: the
// frames' common leading and trailing commands are left alone, and the ones between are paired
// when both frames have as many of them. A pair that draws with the same clip rectangle and
// texture is compared triangle by triangle (each hashed over its vertices, with the pixels it may
// touch: its bounding box within the command's scissor box): the same number of triangles one by
// one, else matched in order, skipping runs that were added or dropped. So a knob that turns, a
// value tag that appears among the panel's shapes or a lamp that glows damages only its own
// pixels. The damage is the bounding box of both frames' pixels of every triangle and command
// that differ, and of every command the other frame does not pair with.
class DamageTracker {
public:
    explicit DamageTracker(DescribeCallback describe) : describe_(describe) {}

    // The pixels of this frame that must be drawn anew; the whole frame buffer when `whole` (the
    // last frame's picture is not there to build on, or something beyond the draw data changed:
    // a texture, the fonts, the size), and on the first frame.
    PixelBox update(const ImDrawData& frame, bool whole);
    // The next frame is drawn whole.
    void forget() { known_ = false; }

private:
    struct Triangle {
        std::uint64_t hash = 0;
        PixelBox box;  // within the command's scissor box
    };
    struct Command {
        std::uint64_t kind = 0;            // clip rectangle, texture and callback
        std::uint64_t hash = 0;            // everything it draws
        PixelBox box;                      // the pixels it may touch
        std::size_t first = 0, count = 0;  // its triangles
        bool callback = false;
    };
    struct Frame {
        std::vector<Command> commands;
        std::vector<Triangle> triangles;
    };
    PixelBox difference(const Command& old_command, const Command& new_command) const;

    DescribeCallback describe_;
    Frame last_, current_;
    bool known_ = false;  // last_ describes the frame drawn before
};

// Narrows every drawing command of `frame` to `damage`: its clip rectangle becomes its scissor
// box within the damage, exactly as the renderer rounds it, and a command with nothing left is
// skipped by the renderer. Callbacks are left to clip themselves. False, with nothing changed,
// when some rectangle cannot be put so that the renderer rounds it to its box (the frame is
// then drawn whole).
bool restrict_to(ImDrawData& frame, PixelBox damage);

}  // namespace kesmor::window

#include "frame_damage.hpp"

#include <bit>
#include <cmath>

namespace kesmor::window {

namespace {

// FNV-1a over 32-bit words: any one word that differs changes the hash.
constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ull;
constexpr std::uint64_t kHashPrime = 0x100000001b3ull;

inline std::uint64_t mix(std::uint64_t h, std::uint32_t word) { return (h ^ word) * kHashPrime; }
inline std::uint64_t mix(std::uint64_t h, float v) { return mix(h, std::bit_cast<std::uint32_t>(v)); }
inline std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    return mix(mix(h, static_cast<std::uint32_t>(v)), static_cast<std::uint32_t>(v >> 32));
}
inline std::uint64_t mix(std::uint64_t h, const void* p) {
    return mix(h, std::uint64_t{reinterpret_cast<std::uintptr_t>(p)});
}

// Frame-buffer pixels beyond any window: a coordinate is kept within this before it is rounded.
constexpr float kFar = 1.0e6f;

// The pixels a shape may touch, from the bounding box of its vertices (points): its corners
// rounded outwards, and one more pixel on every side for the renderer's rounding.
PixelBox vertex_box(const ImDrawData& frame, ImVec2 min, ImVec2 max) {
    const ImVec2 off = frame.DisplayPos, scale = frame.FramebufferScale;
    const float height = static_cast<float>(frame_buffer_of(frame).y1);
    const auto pixel = [](float v, bool up) {
        const float r = up ? std::ceil(v) : std::floor(v);
        return static_cast<int>(std::clamp(r, -kFar, kFar));
    };
    const int x0 = pixel((min.x - off.x) * scale.x, false) - 1;
    const int x1 = pixel((max.x - off.x) * scale.x, true) + 1;
    // y upwards: the lowest vertex on screen has the smallest frame-buffer row
    const int y0 = pixel(height - (max.y - off.y) * scale.y, false) - 1;
    const int y1 = pixel(height - (min.y - off.y) * scale.y, true) + 1;
    return PixelBox{x0, y0, x1, y1};
}

}  // namespace

PixelBox frame_buffer_of(const ImDrawData& frame) {
    // as the renderer computes it
    return PixelBox{0, 0, static_cast<int>(frame.DisplaySize.x * frame.FramebufferScale.x),
                    static_cast<int>(frame.DisplaySize.y * frame.FramebufferScale.y)};
}

PixelBox scissor_of(const ImDrawData& frame, const ImVec4& clip) {
    // the renderer's own projection and rounding, operation for operation
    const ImVec2 off = frame.DisplayPos, scale = frame.FramebufferScale;
    const int height = frame_buffer_of(frame).y1;
    const ImVec2 clip_min((clip.x - off.x) * scale.x, (clip.y - off.y) * scale.y);
    const ImVec2 clip_max((clip.z - off.x) * scale.x, (clip.w - off.y) * scale.y);
    if (!(clip_max.x > clip_min.x) || !(clip_max.y > clip_min.y)) return {};
    const auto whole = [](float v) { return static_cast<int>(std::clamp(v, -kFar, kFar)); };
    const int x = whole(clip_min.x), y = whole(static_cast<float>(height) - clip_max.y);
    const int w = whole(clip_max.x - clip_min.x), h = whole(clip_max.y - clip_min.y);
    return PixelBox{x, y, x + w, y + h};
}

PixelBox DamageTracker::update(const ImDrawData& frame, bool whole) {
    const PixelBox buffer = frame_buffer_of(frame);
    current_.clear();
    bool unknown = false;  // a callback whose drawing cannot be compared
    // the frame's placement is part of every command's pixels
    current_.push_back(
        Command{mix(mix(mix(mix(kHashStart, frame.DisplayPos.x), frame.DisplayPos.y), frame.FramebufferScale.x),
                    frame.FramebufferScale.y),
                buffer});
    for (int l = 0; l < frame.CmdListsCount; ++l) {
        const ImDrawList& list = *frame.CmdLists[l];
        for (const ImDrawCmd& command : list.CmdBuffer) {
            std::uint64_t h = kHashStart;
            h = mix(mix(mix(mix(h, command.ClipRect.x), command.ClipRect.y), command.ClipRect.z), command.ClipRect.w);
            h = mix(mix(h, reinterpret_cast<const void*>(command.UserCallback)), command.TextureId);
            PixelBox box;
            if (command.UserCallback == ImDrawCallback_ResetRenderState) {
                // draws nothing
            } else if (command.UserCallback != nullptr) {
                const CallbackFootprint footprint = describe_(frame, command);
                unknown = unknown || footprint.always;
                h = mix(h, footprint.hash);
                box = footprint.box;
            } else {
                h = mix(h, std::uint32_t{command.ElemCount});
                ImVec2 min(kFar, kFar), max(-kFar, -kFar);
                bool bounded = true;
                for (unsigned i = 0; i < command.ElemCount; ++i) {
                    const std::size_t at = std::size_t{command.IdxOffset} + i;
                    if (at >= static_cast<std::size_t>(list.IdxBuffer.Size)) {
                        bounded = false;
                        break;
                    }
                    const std::size_t vertex = std::size_t{command.VtxOffset} + list.IdxBuffer[static_cast<int>(at)];
                    if (vertex >= static_cast<std::size_t>(list.VtxBuffer.Size)) {
                        bounded = false;
                        break;
                    }
                    const ImDrawVert& v = list.VtxBuffer[static_cast<int>(vertex)];
                    h = mix(mix(mix(mix(mix(h, v.pos.x), v.pos.y), v.uv.x), v.uv.y), std::uint32_t{v.col});
                    if (!std::isfinite(v.pos.x) || !std::isfinite(v.pos.y)) bounded = false;
                    min.x = std::min(min.x, v.pos.x), min.y = std::min(min.y, v.pos.y);
                    max.x = std::max(max.x, v.pos.x), max.y = std::max(max.y, v.pos.y);
                }
                // what the renderer cannot have drawn outside
                const PixelBox scissor = scissor_of(frame, command.ClipRect);
                if (command.ElemCount == 0)
                    box = {};
                else
                    box = intersection(bounded ? vertex_box(frame, min, max) : buffer, scissor);
            }
            current_.push_back(Command{h, intersection(box, buffer)});
        }
    }

    PixelBox damage;
    if (whole || unknown || !known_) {
        damage = buffer;
    } else {
        const std::size_t n = std::max(last_.size(), current_.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (i >= last_.size()) {
                damage = bounding(damage, current_[i].box);
            } else if (i >= current_.size()) {
                damage = bounding(damage, last_[i].box);
            } else if (!(last_[i] == current_[i])) {
                damage = bounding(bounding(damage, last_[i].box), current_[i].box);
            }
        }
        damage = intersection(damage, buffer);
    }
    std::swap(last_, current_);
    known_ = true;
    return damage.empty() ? PixelBox{} : damage;
}

namespace {

// The clip rectangle (points) whose scissor box, as the renderer rounds it, is exactly `box`:
// each projected corner lies a quarter pixel inside the pixel it stands for, and the far ones
// half a pixel further, so that the truncated corners and sizes come out whole.
ImVec4 clip_for(const ImDrawData& frame, const PixelBox& box) {
    const ImVec2 off = frame.DisplayPos, scale = frame.FramebufferScale;
    const float height = static_cast<float>(frame_buffer_of(frame).y1);
    return ImVec4(off.x + (static_cast<float>(box.x0) + 0.25f) / scale.x,
                  off.y + (height - static_cast<float>(box.y1) - 0.5f) / scale.y,
                  off.x + (static_cast<float>(box.x1) + 0.5f) / scale.x,
                  off.y + (height - static_cast<float>(box.y0) - 0.25f) / scale.y);
}

}  // namespace

bool restrict_to(ImDrawData& frame, PixelBox damage) {
    // first check that every narrowed rectangle comes out as meant, then narrow
    for (int pass = 0; pass < 2; ++pass) {
        for (int l = 0; l < frame.CmdListsCount; ++l) {
            for (ImDrawCmd& command : frame.CmdLists[l]->CmdBuffer) {
                if (command.UserCallback != nullptr) continue;
                const PixelBox box = intersection(scissor_of(frame, command.ClipRect), damage);
                if (box.empty()) {
                    if (pass == 1) command.ClipRect = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);  // skipped
                    continue;
                }
                const ImVec4 clip = clip_for(frame, box);
                if (pass == 0 && !(scissor_of(frame, clip) == box)) return false;
                if (pass == 1) command.ClipRect = clip;
            }
        }
    }
    return true;
}

}  // namespace kesmor::window

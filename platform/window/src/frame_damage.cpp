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

// How far ahead a mismatch of two triangle lists looks for a triangle that matches again.
constexpr std::size_t kLookAhead = 256;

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
    current_.commands.clear();
    current_.triangles.clear();
    bool unknown = false;  // a callback whose drawing cannot be compared
    {
        // the frame's placement is part of every command's pixels
        const std::uint64_t h =
            mix(mix(mix(mix(kHashStart, frame.DisplayPos.x), frame.DisplayPos.y), frame.FramebufferScale.x),
                frame.FramebufferScale.y);
        current_.commands.push_back(Command{h, h, buffer, 0, 0, true});
    }
    for (int l = 0; l < frame.CmdListsCount; ++l) {
        const ImDrawList& list = *frame.CmdLists[l];
        for (const ImDrawCmd& command : list.CmdBuffer) {
            Command c;
            std::uint64_t kind = kHashStart;
            kind = mix(mix(mix(mix(kind, command.ClipRect.x), command.ClipRect.y), command.ClipRect.z),
                       command.ClipRect.w);
            kind = mix(mix(kind, reinterpret_cast<const void*>(command.UserCallback)), command.TextureId);
            c.kind = kind;
            c.first = current_.triangles.size();
            if (command.UserCallback == ImDrawCallback_ResetRenderState) {
                c.callback = true;  // draws nothing
                c.hash = kind;
            } else if (command.UserCallback != nullptr) {
                const CallbackFootprint footprint = describe_(frame, command);
                unknown = unknown || footprint.always;
                c.callback = true;
                c.hash = mix(kind, footprint.hash);
                c.box = intersection(footprint.box, buffer);
            } else {
                // what the renderer cannot have drawn outside
                const PixelBox scissor = intersection(scissor_of(frame, command.ClipRect), buffer);
                std::uint64_t h = mix(kind, std::uint32_t{command.ElemCount});
                const std::size_t indices = list.IdxBuffer.Size > 0 ? static_cast<std::size_t>(list.IdxBuffer.Size) : 0;
                const std::size_t vertices =
                    list.VtxBuffer.Size > 0 ? static_cast<std::size_t>(list.VtxBuffer.Size) : 0;
                for (unsigned i = 0; i + 3 <= command.ElemCount; i += 3) {
                    std::uint64_t t = kHashStart;
                    ImVec2 min(kFar, kFar), max(-kFar, -kFar);
                    bool bounded = true;
                    for (unsigned k = 0; k < 3; ++k) {
                        const std::size_t at = std::size_t{command.IdxOffset} + i + k;
                        const std::size_t vertex =
                            at < indices ? std::size_t{command.VtxOffset} + list.IdxBuffer[static_cast<int>(at)]
                                         : vertices;
                        if (vertex >= vertices) {
                            bounded = false;
                            t = mix(t, std::uint32_t{0xffffffffu});
                            continue;
                        }
                        const ImDrawVert& v = list.VtxBuffer[static_cast<int>(vertex)];
                        t = mix(mix(mix(mix(mix(t, v.pos.x), v.pos.y), v.uv.x), v.uv.y), std::uint32_t{v.col});
                        if (!std::isfinite(v.pos.x) || !std::isfinite(v.pos.y)) bounded = false;
                        min.x = std::min(min.x, v.pos.x), min.y = std::min(min.y, v.pos.y);
                        max.x = std::max(max.x, v.pos.x), max.y = std::max(max.y, v.pos.y);
                    }
                    const PixelBox box = intersection(bounded ? vertex_box(frame, min, max) : buffer, scissor);
                    current_.triangles.push_back(Triangle{t, box});
                    c.box = bounding(c.box, box);
                    h = mix(h, t);
                }
                c.hash = h;
            }
            c.count = current_.triangles.size() - c.first;
            current_.commands.push_back(c);
        }
    }

    PixelBox damage;
    if (whole || unknown || !known_) {
        damage = buffer;
    } else {
        // the commands both frames begin and end with alike
        const std::vector<Command>& was = last_.commands;
        const std::vector<Command>& now = current_.commands;
        const std::size_t shorter = std::min(was.size(), now.size());
        std::size_t head = 0, tail = 0;
        while (head < shorter && was[head].hash == now[head].hash) ++head;
        while (tail < shorter - head && was[was.size() - 1 - tail].hash == now[now.size() - 1 - tail].hash) ++tail;
        const std::size_t was_middle = was.size() - head - tail, now_middle = now.size() - head - tail;
        if (was_middle == now_middle) {
            for (std::size_t i = head; i < head + now_middle; ++i)
                damage = bounding(damage, difference(was[i], now[i]));
        } else {
            for (std::size_t i = head; i < head + was_middle; ++i) damage = bounding(damage, was[i].box);
            for (std::size_t i = head; i < head + now_middle; ++i) damage = bounding(damage, now[i].box);
        }
        damage = intersection(damage, buffer);
    }
    std::swap(last_, current_);
    known_ = true;
    return damage.empty() ? PixelBox{} : damage;
}

PixelBox DamageTracker::difference(const Command& was, const Command& now) const {
    if (was.hash == now.hash) return {};
    if (was.kind != now.kind || was.callback || now.callback) return bounding(was.box, now.box);
    // the same clip rectangle and texture: only the triangles that differ
    const Triangle* a = last_.triangles.data() + was.first;
    const Triangle* b = current_.triangles.data() + now.first;
    PixelBox damage;
    if (was.count == now.count) {
        for (std::size_t i = 0; i < now.count; ++i)
            if (a[i].hash != b[i].hash) damage = bounding(damage, bounding(a[i].box, b[i].box));
        return damage;
    }
    // Otherwise triangles were added or dropped: the two lists are matched in order, each
    // mismatch resolved by the nearest triangle ahead that matches again (a run dropped from the
    // old list or added to the new one), else taken as replaced. Triangles kept in the same order
    // draw the same pixels; only the ones left over differ.
    std::size_t i = 0, j = 0;
    while (i < was.count && j < now.count) {
        if (a[i].hash == b[j].hash) {
            ++i, ++j;
            continue;
        }
        std::size_t skip = 0;
        bool dropped = false, added = false;
        for (std::size_t k = 1; k <= kLookAhead && !dropped && !added; ++k) {
            dropped = i + k < was.count && a[i + k].hash == b[j].hash;
            added = !dropped && j + k < now.count && a[i].hash == b[j + k].hash;
            skip = k;
        }
        if (dropped) {
            for (std::size_t k = 0; k < skip; ++k) damage = bounding(damage, a[i + k].box);
            i += skip;
        } else if (added) {
            for (std::size_t k = 0; k < skip; ++k) damage = bounding(damage, b[j + k].box);
            j += skip;
        } else {
            damage = bounding(damage, bounding(a[i].box, b[j].box));
            ++i, ++j;
        }
    }
    for (; i < was.count; ++i) damage = bounding(damage, a[i].box);
    for (; j < now.count; ++j) damage = bounding(damage, b[j].box);
    return damage;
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

#pragma once
// The output stage: after both channels have run a block, each channel's buffer is finished in
// place: stereo link, DC blocker, soft clip, alignment of the wet signal to the dry path and the
// ramped dry/wet and power blend. All in f32.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kesmor/dsp/block_settings.hpp"

namespace kesmor::dsp {

class ChannelDsp;

inline constexpr float kSoftClipThreshold = 0.70794582f;  // −3 dBFS
inline constexpr float kSoftClipKnee = 0.28060728f;       // the ceiling T + K is −0.1 dBFS
inline constexpr std::size_t kRingSize = 512;
inline constexpr std::size_t kRingMask = kRingSize - 1;
inline constexpr std::size_t kInitialBlockCapacity = 8192;

// The per-channel state the output stage works on; it lives in the channel. The channel's block
// writes the gain ratios, the dry samples and the block length; the output stage owns the rest.
struct ChannelOutput {
    std::vector<float> gain_ratio = std::vector<float>(kInitialBlockCapacity, 1.0f);
    std::vector<float> dry = std::vector<float>(kInitialBlockCapacity, 0.0f);
    std::uint64_t block_length = 0;
    float dc_x1 = 0.0f;           // previous DC-blocker input
    float dc_y1 = 0.0f;           // previous DC-blocker output
    float dc_coefficient = 0.0f;  // 1 − 2π·8 Hz / fs
    std::uint64_t alignment_delay = 0;
    std::array<float, kRingSize> ring{};
    std::uint64_t ring_position = 0;

    void ensure_capacity(std::size_t n);
    // Clears the DC blocker and the alignment ring; the ring position stays.
    void clear() noexcept;
};

// f32 soft clip: unchanged up to the threshold, then a tanh knee toward T + K.
float soft_clip(float d) noexcept;

struct OutputStage {
    static void process_pair(ChannelDsp& channel0, ChannelDsp& channel1, std::span<float> buffer0,
                             std::span<float> buffer1, const BlockRamps& ramps, bool link) noexcept;

    // One channel; partner ratios are the other channel's gain ratios when stereo link is on.
    static void process_channel(ChannelOutput& channel, std::span<float> buffer,
                                std::optional<std::span<const float>> partner, const BlockRamps& ramps) noexcept;
};

}  // namespace kesmor::dsp

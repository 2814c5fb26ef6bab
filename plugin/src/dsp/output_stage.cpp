/*
 * Finishes a block in place: each sample is rescaled for the linked gain, DC-blocked, soft-clipped
 * and delayed through a ring, then blended with the dry signal. Filter and ring state live in
 * ChannelOutput and carry over between blocks, so a channel's blocks must arrive in order.
 */
#include "kesmor/dsp/output_stage.hpp"

#include <algorithm>
#include <cmath>

namespace kesmor::dsp {

namespace {
constexpr float kRatioFloor = 1e-6f;

// A ratio at or below the floor, or a NaN ratio, counts as the floor so the quotient never sees 0.
float floored(float ratio) { return ratio > kRatioFloor ? ratio : kRatioFloor; }
}  // namespace

void ChannelOutput::ensure_capacity(std::size_t n) {
    if (gain_ratio.size() < n) gain_ratio.resize(n, 1.0f);
    if (dry.size() < n) dry.resize(n, 0.0f);
}

void ChannelOutput::clear() noexcept {
    dc_x1 = 0.0f;
    dc_y1 = 0.0f;
    ring.fill(0.0f);
}

float soft_clip(float d) noexcept {
    const float a = std::fabs(d);
    if (!(a > kSoftClipThreshold)) return d;
    const float c = kSoftClipThreshold + kSoftClipKnee * std::tanh((a - kSoftClipThreshold) / kSoftClipKnee);
    return std::copysign(c, d);
}

void OutputStage::process_channel(ChannelOutput& ch, std::span<float> buffer,
                                  std::optional<std::span<const float>> partner, const BlockRamps& ramps) noexcept {
    const std::size_t n = std::min({buffer.size(), ch.gain_ratio.size(), ch.dry.size()});
    // Divides by the full block length, so four samples give t = 0.25, 0.5, 0.75, 1 and the ramps
    // land on their end values.
    const float n_f = static_cast<float>(std::max<std::size_t>(buffer.size(), 1));
    const float r = ch.dc_coefficient;
    const std::uint64_t a = ch.alignment_delay;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i + 1) / n_f;

        const float g_s = floored(ch.gain_ratio[i]);
        float g = g_s;
        // With own ratio 0.5 and partner 0.25, the sample is halved; a larger partner ratio
        // changes nothing.
        if (partner && i < partner->size()) g = std::min(floored((*partner)[i]), g_s);
        const float y = (g * buffer[i]) / g_s;

        const float d = r * ch.dc_y1 + (y - ch.dc_x1);
        ch.dc_x1 = y;
        ch.dc_y1 = d;

        const float c = soft_clip(d);

        const std::uint64_t p = ch.ring_position;
        ch.ring[p & kRingMask] = c;
        // Read after the write, so a delay of 0 returns the current sample; the mask wraps a
        // negative difference.
        const float w = ch.ring[(p - a) & kRingMask];
        ch.ring_position = (p + 1) & kRingMask;

        const float dry = ch.dry[i];
        const float mix = ramps.mix_from + t * (ramps.mix_to - ramps.mix_from);
        const float power = ramps.power_from + t * (ramps.power_to - ramps.power_from);
        // Written as offsets from dry, so zero mix or power returns finite dry samples exactly.
        const float m = mix * (w - dry) + dry;
        buffer[i] = power * (m - dry) + dry;
    }
}

}  // namespace kesmor::dsp

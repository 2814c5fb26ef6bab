/*
 * Runs the output stage on two channels in turn; with link on, each also gets a view of the
 * other's gain ratios, so both follow the smaller one.
 */
#include <algorithm>

#include "kesmor/dsp/channel_dsp.hpp"
#include "kesmor/dsp/output_stage.hpp"

namespace kesmor::dsp {

void OutputStage::process_pair(ChannelDsp& channel0, ChannelDsp& channel1, std::span<float> buffer0,
                               std::span<float> buffer1, const BlockRamps& ramps, bool link) noexcept {
    ChannelOutput& o0 = channel0.output();
    ChannelOutput& o1 = channel1.output();
    std::optional<std::span<const float>> partner0, partner1;
    if (link) {
        // The view ends at the partner's block_length, capped by its array; later samples use the
        // channel's own ratio.
        partner0 =
            std::span<const float>(o1.gain_ratio.data(), std::min<std::size_t>(o1.block_length, o1.gain_ratio.size()));
        partner1 =
            std::span<const float>(o0.gain_ratio.data(), std::min<std::size_t>(o0.block_length, o0.gain_ratio.size()));
    }
    process_channel(o0, buffer0, partner0, ramps);
    process_channel(o1, buffer1, partner1, ramps);
}

}  // namespace kesmor::dsp

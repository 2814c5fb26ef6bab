/*
 * Finds the worst-case delay among chosen stages by table lookup; indices 1 and 3 give 79.
 */
#include "kesmor/halfband/oversampler.hpp"

#include <algorithm>
#include <cassert>

namespace kesmor::halfband {

std::uint64_t Oversampler::max_latency(std::span<const std::uint8_t> stage_indices) noexcept {
    std::uint64_t latency = 0;
    for (std::uint8_t index : stage_indices) {
        assert(index < kStageLatency.size());
        // Without asserts, an out-of-range index is skipped.
        if (index < kStageLatency.size()) latency = std::max<std::uint64_t>(latency, kStageLatency[index]);
    }
    return latency;
}

}  // namespace kesmor::halfband

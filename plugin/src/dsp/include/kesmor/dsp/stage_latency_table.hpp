#pragma once
// ADAPTER (temporary): the arrangement latencies by stage index, until the half-band module's
// latency table and Oversampler::max_latency are available; then these forward to it.

#include <array>
#include <cstdint>

namespace kesmor::dsp {

inline constexpr std::array<std::uint8_t, 5> kStageLatencyTable = {181, 79, 0, 39, 45};

inline std::uint64_t stage_latency_of(std::uint8_t index) {
    return index < kStageLatencyTable.size() ? kStageLatencyTable[index] : 0u;
}

inline std::uint64_t max_stage_latency(const std::array<std::uint8_t, 3>& indices) {
    std::uint64_t m = 0;
    for (auto i : indices) m = stage_latency_of(i) > m ? stage_latency_of(i) : m;
    return m;
}

}  // namespace kesmor::dsp

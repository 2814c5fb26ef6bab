#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kesmor::halfband {

// End-to-end delay in host-rate samples of each oversampling arrangement, by stage index:
// quarter, half, base, double and quadruple rate.
inline constexpr std::array<std::uint8_t, 5> kStageLatency{181, 79, 0, 39, 45};

struct Oversampler {
    // The largest latency of the given stage indices; 0 for none.
    static std::uint64_t max_latency(std::span<const std::uint8_t> stage_indices) noexcept;
};

}  // namespace kesmor::halfband

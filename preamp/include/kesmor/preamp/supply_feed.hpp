#pragma once
// The microphone supply options: an ideal voltage behind a fixed 50 ohm source resistance,
// followed by a series resistor to the capsule.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace kesmor::preamp {

inline constexpr double kSupplySourceResistance = 50.0;  // ohm

struct SupplyFeed {
    double voltage;            // V, the ideal source
    double series_resistance;  // R_ser (ohm), from the supply node to the capsule
    double total_resistance;   // R_tot = R_ser + 50 (ohm): what the capsule sees towards the supply

    // The supply of `index` (order v5, v20, i25, v50, v60, v2, v12 = 0..6).
    static const SupplyFeed& for_index(std::uint8_t index) noexcept;
};

inline constexpr std::size_t kSupplyCount = 7;

// By supply index. The fractional resistances are 4250/3, 6800/7 and 950/7 ohms.
inline constexpr std::array<SupplyFeed, kSupplyCount> kSupplyFeeds = {{
    {5.1, 560.0, 610.0},                             // v5
    {20.5, 463.0, 513.0},                            // v20
    {20.5, 680.0, 730.0},                            // i25
    {50.0, 1416.6666666666667, 1466.6666666666667},  // v50
    {60.0, 1370.0, 1420.0},                          // v60
    {60.0, 971.4285714285713, 1021.4285714285713},   // v2
    {12.0, 135.71428571428567, 185.71428571428567},  // v12
}};

inline const SupplyFeed& SupplyFeed::for_index(std::uint8_t index) noexcept {
    // An index past the table is a caller error; the last row keeps release builds defined.
    assert(index < kSupplyCount);
    return kSupplyFeeds[index < kSupplyCount ? index : kSupplyCount - 1];
}

}  // namespace kesmor::preamp

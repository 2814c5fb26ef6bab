#pragma once
// The taper of the compressor's pots: a position p (0 .. 1) gives (81^p − 1)/80 of the pot's
// full resistance. The parameter mapping turns the gain and ratio knobs (0 .. 10) into pot
// resistances with it; the channel smooths the gain pot's position and writes the audio-path
// circuit's gain-pot slot from the smoothed position. Pure functions, any thread.

#include <algorithm>
#include <cmath>

namespace kesmor::dsp {

inline constexpr double kPotTaperBase = 81.0;
inline constexpr double kLnPotTaperBase = 4.394449154672439;  // ln 81
inline constexpr double kGainPotOhms = 1e6;
inline constexpr double kRatioPotOhms = 5e6;

// Resistance of a pot of `full_scale` ohms for a knob value 0 .. 10 (clamped).
inline double pot_ohms_for_knob(double value, double full_scale) noexcept {
    const double p = std::clamp(value / 10.0, 0.0, 1.0);
    return (std::pow(kPotTaperBase, p) - 1.0) / 80.0 * full_scale;
}

// The gain pot's position (0 .. 1) for a resistance: the inverse of the taper.
inline double gain_pot_position_of(double ohms) noexcept {
    return std::log(1.0 + 80.0 * std::clamp(ohms / kGainPotOhms, 0.0, 1.0)) / kLnPotTaperBase;
}

// The gain pot's resistance at a position, at least 1 ohm, as the circuit's slot takes it. Here
// the full scale multiplies before the division by 80, which is the channel's own rounding.
inline double gain_pot_ohms_at(double position) noexcept {
    return std::max((std::pow(kPotTaperBase, std::clamp(position, 0.0, 1.0)) - 1.0) * kGainPotOhms / 80.0, 1.0);
}

}  // namespace kesmor::dsp

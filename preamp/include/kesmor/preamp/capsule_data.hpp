#pragma once

#include <cstdint>
#include <optional>

#include "kesmor/preamp/granule_curve.hpp"

namespace kesmor::preamp {

// Single chamber, or two chambers in opposite phase.
enum class CapsuleMode : std::uint8_t {
    single,
    push_pull,
};

// The per-capsule constants of the carbon chamber and the capsule's sensitivity.
struct CapsuleData {
    CapsuleMode mode = CapsuleMode::single;
    float nominal_resistance = 111.0f;  // R0 (ohm)
    std::optional<GranuleCurve> curve;  // own granule curve, or none for the default curve
    float curve_weight = 0.0f;          // w of the default curve (0: exponent 0.43 at every level)
    float compression_gain = 0.0f;      // a
    float soft_limit = 0.0f;            // m
    float sensitivity = 0.0f;           // sound pressure (Pa) to normalised excursion

    // The data of `capsule` (index 0..9, see Capsule). `position` (p) and `angle_deg` (theta) feed the
    // derived nominal resistances of f1 and mk16; `weight` is the curve weight of the capsules that use
    // the default granule curve with a weight.
    static CapsuleData for_capsule(std::uint8_t capsule, float position, float angle_deg, float weight) noexcept;

    // R0 of a chamber that shows resistance r (ohm) in the steady state at bias u (V): the inverse of the
    // operating-point law.
    static float nominal_from_operating_point(float r, float u) noexcept;
};

}  // namespace kesmor::preamp

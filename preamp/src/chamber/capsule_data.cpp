/*
 * Turns a capsule index and its placement settings into the constants a carbon chamber runs on.
 * Some capsules carry a fixed nominal resistance; the others start from the resistance shown under
 * bias and work back to the nominal one through the inverse of the chamber law. Nothing is kept
 * between calls, so equal arguments give equal data.
 */
#include "kesmor/preamp/capsule_data.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include "kesmor/preamp/capsule_voicing.hpp"
#include "kesmor/preamp/carbon_chamber.hpp"

namespace kesmor::preamp {

namespace {

// This and the exponent must match the chamber law, or a settled chamber would no longer show the
// resistance the inverse started from.
constexpr float kHeatWeight = 0.94f;  // 1/W, as in the chamber law
constexpr float kHeatExponent = -0.43f;

struct TablePoint {
    float x;
    float y;
};

// Linear interpolation over ascending x, held at the end values outside.
template <std::size_t N>
float interpolate(const std::array<TablePoint, N>& table, float x) {
    // The negated test also sends a NaN to the first value, so the search below never sees one.
    if (!(x > table[0].x)) return table[0].y;
    for (std::size_t i = 1; i < N; ++i) {
        if (table[i].x >= x) {
            const TablePoint& lo = table[i - 1];
            const TablePoint& hi = table[i];
            // Here lo.x < x <= hi.x, so the divisor is positive. Position 3 in the f1 table gives
            // 63 + 1 * 9 / 2 = 67.5 ohm.
            return lo.y + (x - lo.x) * (hi.y - lo.y) / (hi.x - lo.x);
        }
    }
    return table[N - 1].y;
}

// f1: carbon resistance (ohm) by button position, and its temperature factor by angle (degrees).
constexpr std::array<TablePoint, 4> kF1Position{{{0.0f, 30.0f}, {1.0f, 55.0f}, {2.0f, 63.0f}, {4.0f, 72.0f}}};
constexpr std::array<TablePoint, 5> kF1Angle{
    {{-90.0f, 39.0f}, {-45.0f, 33.0f}, {0.0f, 28.0f}, {45.0f, 28.0f}, {90.0f, 31.0f}}};
constexpr float kF1AngleReference = 28.0f;
// Same values as the v20 supply row, used whichever supply is configured.
constexpr float kF1SupplyVoltage = 20.5f;      // V: the divider f1 is measured on
constexpr float kF1SupplyResistance = 513.0f;  // ohm

constexpr float kMk16Resistance = 50.0f;   // ohm at zero angle
constexpr float kMk16AngleSpan = 0.5f;     // relative rise at 90 degrees and beyond
constexpr float kMk16FullAngle = 90.0f;    // degrees
constexpr float kMk16BiasPerOhm = 0.056f;  // V per ohm: its bias follows its resistance

}  // namespace

float CapsuleData::nominal_from_operating_point(float r, float u) noexcept {
    // Dividing by the negative power raises the result, undoing the drop from heating. For r = 60
    // and u = 2.4 the power is 5.76 / 60 = 0.096 W and the heat term about 1.09. r must be above
    // zero.
    return r * CarbonChamber::voltage_factor(std::fabs(u)) / std::pow(1.0f + kHeatWeight * (u * u) / r, kHeatExponent);
}

CapsuleData CapsuleData::for_capsule(std::uint8_t capsule, float position, float angle_deg, float weight) noexcept {
    assert(capsule < kCapsuleCount);
    CapsuleData d;
    switch (static_cast<Capsule>(capsule)) {
        case Capsule::t1:
            d.nominal_resistance = 111.0f;
            d.curve_weight = weight;
            d.sensitivity = 0.2f;
            break;
        case Capsule::f1: {
            // The angle acts as a ratio to its value at 0 degrees: position 2 at -45 degrees gives
            // 63 * 33 / 28 = 74.25 ohm.
            const float r = interpolate(kF1Position, position) * interpolate(kF1Angle, angle_deg) / kF1AngleReference;
            const float u = kF1SupplyVoltage * r / (kF1SupplyResistance + r);
            d.nominal_resistance = nominal_from_operating_point(r, u);
            d.compression_gain = 1.0f;
            d.soft_limit = 0.5f;
            d.sensitivity = 0.187f;
            break;
        }
        case Capsule::n387:
            d.mode = CapsuleMode::push_pull;
            d.nominal_resistance = 108.35394f;
            d.sensitivity = 0.0217f;
            break;
        case Capsule::no16:
            d.nominal_resistance = 418.2139f;
            d.sensitivity = 0.243f;
            break;
        case Capsule::no13c:
            d.nominal_resistance = 418.2139f;
            // With its own curve set, the chamber ignores the curve weight, so `weight` is not
            // passed on.
            d.curve = kNo13cGranuleCurve;
            d.sensitivity = 0.122f;
            break;
        case Capsule::fe56001:
            d.nominal_resistance = 112.57327f;
            d.curve_weight = weight;
            d.sensitivity = 0.155f;
            break;
        case Capsule::fe56007:
            d.nominal_resistance = nominal_from_operating_point(107.0f, 4.28f);
            d.curve_weight = weight;
            d.sensitivity = 0.11625f;
            break;
        case Capsule::rla204:
            d.nominal_resistance = nominal_from_operating_point(60.0f, 2.4f);
            d.curve_weight = weight;
            d.sensitivity = 0.2f;
            break;
        case Capsule::mk16: {
            // The sign of the angle does not matter: 0 degrees gives 50 ohm and 2.8 V, 90 or more
            // gives 75 ohm and 4.2 V.
            const float r =
                kMk16Resistance * (1.0f + kMk16AngleSpan * std::min(1.0f, std::fabs(angle_deg) / kMk16FullAngle));
            d.nominal_resistance = nominal_from_operating_point(r, kMk16BiasPerOhm * r);
            d.curve_weight = weight;
            d.sensitivity = 0.177f;
            break;
        }
        case Capsule::mm2:
            d.nominal_resistance = 1360.7471f;
            d.soft_limit = 0.0124f;
            d.sensitivity = 0.00915f;
            break;
        default:
            // Not a capsule: the data of t1.
            return for_capsule(0, position, angle_deg, weight);
    }
    return d;
}

}  // namespace kesmor::preamp

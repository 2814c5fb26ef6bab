#include "kesmor/preamp/carbon_chamber.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "kesmor/common/float_math.hpp"

namespace kesmor::preamp {

namespace {

constexpr float kHeatTime = 1.4f;         // s: heat, slow voltage factor and contact decay
constexpr float kEnergyTime = 0.02f;      // s: RMS excursion
constexpr float kFastTime = 0.0014f;      // s: fast voltage factor
constexpr float kFollowerTime = 0.0007f;  // s: level follower of the compression

constexpr float kVoltageClamp = 10.0f;  // V
constexpr float kVoltageFloor = 1e-6f;  // V
constexpr float kVoltageKnee = 7.12f;   // V
constexpr float kVoltageSpan = 5.65f;
constexpr float kVoltageCeiling = 6.65f;
constexpr float kHeatWeight = 0.94f;  // 1/W
constexpr float kHeatExponent = -0.43f;
constexpr float kMinHeatResistance = 1.0f;  // ohm: floor of the heat denominator
constexpr float kContactStep = 0.0625f;     // 1/16: contact half-widths and mean
constexpr float kContactFlush = 1e-20f;
// Contact k's half-width, (k + 0.5) / 16 (exact in binary).
constexpr std::array<float, CarbonChamber::kContactCount> kContactHalfWidths = [] {
    std::array<float, CarbonChamber::kContactCount> w{};
    for (std::size_t k = 0; k < w.size(); ++k) w[k] = (static_cast<float>(k) + 0.5f) * kContactStep;
    return w;
}();
constexpr float kContactMix = 0.85f;
constexpr float kPeakFactor = std::numbers::sqrt2_v<float>;  // RMS to peak of a sine
// The largest excursion whose square is finite (the float just below 2^64); up to it the law runs
// unchanged and its state stays finite.
constexpr float kExcursionLimit = 18446742974197923840.0f;
static_assert(kExcursionLimit * kExcursionLimit < std::numeric_limits<float>::infinity());
constexpr float kExcursionFloor = -0.95f;
constexpr float kBaseExponent = 0.43f;
constexpr float kDefaultCurveScale = 50.0f;  // the default curve is read at 50 x the RMS excursion
constexpr float kCompressionCoefficient = 0.02f;
constexpr float kCompressionReference = 0.1f;
constexpr float kCompressionRise = 1.6f;
constexpr float kCompressionFall = 1.1f;
constexpr float kMinResistance = 5.0f;     // ohm
constexpr float kMaxResistance = 5000.0f;  // ohm

constexpr int kBiasIterations = 60;
constexpr float kBiasRelaxation = 0.5f;
constexpr int kSettleIterations = 50;

float coefficient(float time_s, float fs) noexcept { return 1.0f - std::exp(-1.0f / (time_s * fs)); }

// s^0.5 with the power function's rule for -inf (+inf); the square root otherwise.
float half_power(float s) noexcept { return std::isinf(s) && s < 0.0f ? INFINITY : std::sqrt(s); }

}  // namespace

float CarbonChamber::voltage_factor(float u) noexcept {
    const float up = std::max(u, kVoltageFloor);
    return kVoltageCeiling - kVoltageSpan * (kVoltageKnee / up) * std::atan(up / kVoltageKnee);
}

void CarbonChamber::set_rate(float fs) noexcept {
    slow_coefficient = coefficient(kHeatTime, fs);
    energy_coefficient = coefficient(kEnergyTime, fs);
    contact_decay = std::exp(-1.0f / (kHeatTime * fs));
    fast_coefficient = coefficient(kFastTime, fs);
    follower_coefficient = coefficient(kFollowerTime, fs);
}

void CarbonChamber::reset() noexcept {
    contacts.fill(0.0f);
    heat = 0.0f;
    energy = 0.0f;
    follower = 0.0f;
    resistance = nominal_resistance;
    slow_voltage_factor = 1.0f;
    fast_voltage_factor = 1.0f;
}

float CarbonChamber::process(float x, float u) noexcept {
    // A non-finite excursion or bias would poison the contacts, the energy and the heat for good: the
    // chamber treats such a sample as silence (or as no bias). A finite excursion is bounded only where
    // its square would overflow, which would poison the energy the same way.
    x = std::isfinite(x) ? std::clamp(x, -kExcursionLimit, kExcursionLimit) : 0.0f;
    if (std::isnan(u)) u = 0.0f;

    const float ub = std::min(std::fabs(u), kVoltageClamp);

    const float power = ub * ub / std::max(resistance, kMinHeatResistance);
    heat = heat + (power - heat) * slow_coefficient;
    const float h = 1.0f + kHeatWeight * heat;

    if (std::bit_cast<std::uint32_t>(ub) != memo_bias_bits) {
        memo_bias_bits = std::bit_cast<std::uint32_t>(ub);
        memo_voltage_root = half_power(1.0f / voltage_factor(ub));
    }
    const float s = memo_voltage_root;
    slow_voltage_factor = slow_voltage_factor + (s - slow_voltage_factor) * slow_coefficient;
    fast_voltage_factor = fast_voltage_factor + (s - fast_voltage_factor) * fast_coefficient;

    energy = energy + (x * x - energy) * energy_coefficient;
    const float e = std::sqrt(std::max(energy, 0.0f));

    float c;
    if (curve) {
        c = curve->lookup(e);
    } else {
        c = kBaseExponent + curve_weight * (kDefaultGranuleCurve.lookup(kDefaultCurveScale * e) - kBaseExponent);
    }

    // The contacts move independently of each other (one loop the compiler can run on vector lanes);
    // their sum is taken pairwise (contact k with contact k + 8, then the same on the eight sums, and
    // so on), so that its chain of additions, which the resistance waits for, is four long instead of
    // sixteen, in additions of whole vector lanes.
    float* const contact = contacts.data();
    const float decay = contact_decay;
    for (std::size_t k = 0; k < kContactCount; ++k) {
        const float b = kContactHalfWidths[k];
        float v = contact[k] * decay;
        v = std::fabs(v) < kContactFlush ? 0.0f : v;
        contact[k] = std::min(x + b, std::max(x - b, v));
    }
    float partial[kContactCount / 2];
    for (std::size_t k = 0; k < kContactCount / 2; ++k) partial[k] = contact[k] + contact[k + kContactCount / 2];
    for (std::size_t k = 0; k < kContactCount / 4; ++k) partial[k] = partial[k] + partial[k + kContactCount / 4];
    for (std::size_t k = 0; k < kContactCount / 8; ++k) partial[k] = partial[k] + partial[k + kContactCount / 8];
    const float mean = (partial[0] + partial[1]) * kContactStep;

    const float p = std::min(kPeakFactor * e, 1.0f);
    float d = x + kContactMix * (mean - 0.5f * p * x);
    if (soft_limit > 0.0f) d = soft_limit * float_math::tanh(d / soft_limit);
    d = std::max(d / h, kExcursionFloor);

    if (std::bit_cast<std::uint32_t>(h) != memo_heat_bits) {
        memo_heat_bits = std::bit_cast<std::uint32_t>(h);
        memo_heat_power = std::pow(h, kHeatExponent);
    }
    float r = nominal_resistance * fast_voltage_factor * slow_voltage_factor * memo_heat_power * std::pow(1.0f + d, -c);

    if (compression_gain > 0.0f) {
        follower = follower + (std::fabs(x) - follower) * follower_coefficient;
        const float z = follower / kCompressionReference;
        r = r * (1.0f + compression_gain * kCompressionCoefficient * std::pow(z, kCompressionRise) /
                            (1.0f + std::pow(z, kCompressionFall)));
    }

    resistance = std::min(kMaxResistance, std::max(kMinResistance, r));
    return resistance;
}

float CarbonChamber::bias_resistance(float r0, float v, float rt) noexcept {
    float r = r0;
    for (int i = 0; i < kBiasIterations; ++i) {
        const float u = std::min(v * r / (rt + r), kVoltageClamp);
        const float power = u * u / std::max(r, kMinHeatResistance);
        const float target = (r0 / voltage_factor(std::fabs(u))) * std::pow(1.0f + kHeatWeight * power, kHeatExponent);
        r = r + kBiasRelaxation * (target - r);
    }
    return r;
}

void CarbonChamber::settle_at(float u) noexcept {
    contacts.fill(0.0f);
    energy = 0.0f;
    follower = 0.0f;

    const float ub = std::min(std::fabs(u), kVoltageClamp);
    const float s = 1.0f / voltage_factor(ub);
    const float rv = nominal_resistance * s;
    const float ub2 = ub * ub;

    float x = rv;
    for (int i = 0; i < kSettleIterations; ++i) {
        x = rv * std::pow(1.0f + kHeatWeight * ub2 / std::max(x, kMinHeatResistance), kHeatExponent);
    }

    heat = ub2 / std::max(x, kMinHeatResistance);
    slow_voltage_factor = half_power(s);
    fast_voltage_factor = slow_voltage_factor;
    resistance = x;
}

}  // namespace kesmor::preamp

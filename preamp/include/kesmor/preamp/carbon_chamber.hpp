#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "kesmor/preamp/granule_curve.hpp"

namespace kesmor::preamp {

// The granule chamber of a carbon capsule. Each sample it takes the diaphragm excursion and the
// voltage across the chamber and returns the chamber's resistance in ohms: the resistance follows the
// excursion through sixteen granule contacts with play, falls with the voltage across the chamber,
// falls as the chamber heats with the power it dissipates, and compresses with a level-dependent
// granule exponent. All values are 32-bit floats; the state is fixed in size.
//
// The constants (nominal_resistance, curve, curve_weight, compression_gain, soft_limit) are plain
// fields that the owner sets; the preamp moves nominal_resistance per sample while it smooths it.
struct CarbonChamber {
    static constexpr std::size_t kContactCount = 16;

    // State.
    std::array<float, kContactCount> contacts{};  // granule contact positions (normalised excursion)
    float heat = 0.0f;                            // H: smoothed dissipated power (W)
    float energy = 0.0f;                          // E: smoothed square of the excursion
    float follower = 0.0f;                        // F: smoothed magnitude of the excursion
    float resistance = 111.0f;                    // R: last output (ohm), also the resistance the next step heats with
    float slow_voltage_factor = 1.0f;             // A
    float fast_voltage_factor = 1.0f;             // B

    // Rate coefficients, set by set_rate.
    float slow_coefficient = 0.0f;      // k_s, 1.4 s: heat and slow voltage factor
    float energy_coefficient = 0.0f;    // k_e, 20 ms
    float contact_decay = 0.0f;         // d_c, 1.4 s (the factor itself)
    float fast_coefficient = 0.0f;      // k_f, 1.4 ms
    float follower_coefficient = 0.0f;  // k_r, 0.7 ms

    // Constants of the capsule.
    float nominal_resistance = 111.0f;  // R0 (ohm): cold resistance at zero bias
    float compression_gain = 0.0f;      // a; 0 switches the level compression off
    float soft_limit = 0.0f;            // m; 0 switches the soft limit off
    float curve_weight = 1.0f;          // w: weight of the default curve (used only without an own curve)
    std::optional<GranuleCurve> curve;  // the capsule's own granule curve, or none for the default curve

    // Last arguments and results of the two per-sample functions whose arguments often repeat (the
    // bias is constant for the push-pull capsule, the heat changes slowly): a repeated argument, bit
    // for bit, reuses its result. Not state: any value of these gives the same numbers.
    std::uint32_t memo_bias_bits = 0xffffffffu;  // a NaN pattern that no bias magnitude has
    float memo_voltage_root = 0.0f;              // (1 / g(u'))^0.5 for that bias magnitude
    std::uint32_t memo_heat_bits = 0xffffffffu;  // likewise for h
    float memo_heat_power = 0.0f;                // h^-0.43

    // Sets the rate coefficients for the processing rate fs (Hz).
    void set_rate(float fs) noexcept;

    // Contacts, heat, energy and follower to 0; R = R0; both voltage factors to 1.
    void reset() noexcept;

    // One sample: excursion x and bias voltage u (V) across the chamber; returns R (ohm), 5..5000.
    float process(float x, float u) noexcept;

    // The chamber's resistance on a plain divider (supply V behind Rt ohms) after relaxation, for the
    // nominal resistance r0; no chamber is changed.
    static float bias_resistance(float r0, float v, float rt) noexcept;

    // Puts the chamber in its steady state for a constant bias u (V) and no sound.
    void settle_at(float u) noexcept;

    // g(U): 1 at zero bias, rising towards 6.65 with the bias magnitude u (V); the chamber's resistance
    // is divided by it.
    static float voltage_factor(float u) noexcept;
};

}  // namespace kesmor::preamp

#pragma once
// The preamp's construction record. The channel fills it from its block settings; the defaults
// are the values the channel supplies for every field it does not take from the settings.

#include <cstdint>

namespace kesmor::preamp {

struct PreampConfig {
    double stage_supply_voltage = 13.0;    // V_cc of the transistor stage (V)
    double stage_level = 0.7;              // collector load = 4.7 kOhm x level; smoothed over 30 ms
    std::uint8_t supply_index = 0;         // order v5, v20, i25, v50, v60, v2, v12 = 0..6
    bool bypass_flag = false;              // carried to the stage; nothing depends on it
    float position = 2.0f;                 // p of capsule f1
    float angle = 0.0f;                    // theta (degrees) of capsules f1 and mk16
    float reference_sound_level = 104.0f;  // dB SPL of a full-scale (1.0) input sample
    float curve_weight = 1.0f;             // w of the capsules on the default granule curve
    float imbalance = 0.03f;               // b of the push-pull capsule
    std::uint8_t capsule_index = 0;        // order t1, f1, n387, no16, no13c, fe56001, fe56007, rla204, mk16, mm2
    bool first_reserved_flag = false;      // a change makes reconfigure run the full configure
    bool second_reserved_flag = false;     // a change makes reconfigure run the full configure

    bool operator==(const PreampConfig&) const = default;
};

}  // namespace kesmor::preamp

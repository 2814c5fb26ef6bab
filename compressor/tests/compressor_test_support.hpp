#pragma once
// Shared pieces of the compressor tests: the input scale of the default reference level and
// the compressor settings of the default parameters (gain 2.0, ratio 6.5, release 3.0), with the
// threshold, the photocell and light memory chosen by the test.

#include <cmath>
#include <cstdint>

#include "kesmor/compressor/opto_compressor.hpp"

namespace kesmor::compressor::test {

// volts for a sample of 1.0 at the default 16 dBu reference
inline const double kInputScale = std::pow(10.0, 16.0 / 20.0) * 0.7746 * 1.4142135623730951;

inline CompressorSettings settings_for(double thr = 5.0, std::uint8_t opto = 0, bool light_memory = true) {
    const PhotocellRecord& r = kPhotocellRecords[opto];
    CompressorSettings s;
    s.gain_pot_ohms = (std::pow(81.0, 0.2) - 1.0) / 80.0 * 1e6;
    s.ratio_pot_ohms = (std::pow(81.0, 0.65) - 1.0) / 80.0 * 5e6;
    s.threshold_position = thr / 10.0;
    s.time_capacitor_index = 4;
    s.fixed_resistor_ohms = 100000.0;
    s.fixed_capacitor_farads = 4.7e-7;
    s.drive_series_ohms = r.drive_series_ohms;
    s.drive_led_ohms = r.drive_led_ohms;
    s.drive_shunt_ohms = r.drive_shunt_ohms;
    s.release_ohms = 220000.0 * std::pow(100.0, 0.3);
    s.threshold_gain = std::pow(10.0, ((thr - 5.0) * 2.4) / 20.0);
    s.ratio_law = 1.0;
    s.opto_index = opto;
    s.light_memory = light_memory;
    return s;
}

}  // namespace kesmor::compressor::test

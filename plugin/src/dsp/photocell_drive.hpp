#pragma once
// ADAPTER (temporary): the three LED-drive constants of each photocell record (drive series,
// drive LED and drive shunt resistance, ohms), until the compressor's PhotocellRecord table is
// available; then this reads that table.

#include <cstdint>

namespace kesmor::dsp {

struct PhotocellDrive {
    double series_ohms;
    double led_ohms;
    double shunt_ohms;
};

inline PhotocellDrive photocell_drive(std::uint8_t index) {
    static constexpr PhotocellDrive kDrive[8] = {
        {6520, 180, 531}, {6544, 0, 615}, {6489, 921, 519}, {6546, 307, 446},
        {6543, 0, 631},   {6543, 0, 631}, {6543, 0, 631},   {6420, 0, 754},
    };
    return kDrive[index < 8 ? index : 0];
}

}  // namespace kesmor::dsp

#pragma once
// The compressor's photocell: a light-emitting diode driven by the sidechain and a
// light-dependent resistor in the audio path. Each selectable cell is one PhotocellRecord;
// the first three also have a LightMemoryTable. Currents and light levels in mA, time
// constants in ms, resistances in ohms.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kesmor::compressor {

// y below is the natural logarithm of a light level in mA.
struct PhotocellRecord {
    // ln R = ((law_a y + law_b) y + law_c) y + law_d
    double law_a;
    double law_b;
    double law_c;
    double law_d;
    // clamp range of the light level before the rise / fall time constant is taken
    double rise_light_min;
    double rise_light_max;
    double fall_light_min;
    double fall_light_max;
    // ln tau = (a y + b) y + c, tau in ms
    double rise_tau_a;
    double rise_tau_b;
    double rise_tau_c;
    double fall_tau_a;
    double fall_tau_b;
    double fall_tau_c;
    // clamp range of the light level before the resistance law
    double law_light_min;
    double law_light_max;
    // LED drive network of the sidechain (its resistor slots 4, 5, 6)
    double drive_series_ohms;
    double drive_led_ohms;
    double drive_shunt_ohms;
    // series resistance of the audio path's input source (its resistor slot 0)
    double series_ohms;
    // resistance at which the channel's gain ratio is 1; reference of the light memory
    double reference_ohms;

    bool operator==(const PhotocellRecord&) const = default;
};

// Memory term added to ln R: (memory - memory_ref) ((c2 yc + c1) yc + c0),
// yc = y clamped to y_min..y_max.
struct LightMemoryTable {
    double c0;
    double c1;
    double c2;
    double y_min;
    double y_max;

    bool operator==(const LightMemoryTable&) const = default;
};

// Opto index order: vtl5c3, vtl5c1, vtl5c2, nsl32sr3, wk16341, wk16343, wk16381, lt2001.
inline constexpr std::size_t kPhotocellCount = 8;
extern const std::array<PhotocellRecord, kPhotocellCount> kPhotocellRecords;
// Tables of the first three cells (opto index 0..2).
inline constexpr std::size_t kLightMemoryTableCount = 3;
extern const std::array<LightMemoryTable, kLightMemoryTableCount> kLightMemoryTables;

// The record of an opto index; an index out of range gives record 0.
const PhotocellRecord& photocell_record(std::size_t opto_index) noexcept;
// The light-memory table of an opto index, none for index 3 and above.
std::optional<LightMemoryTable> light_memory_table(std::size_t opto_index) noexcept;

// LED current in mA at the LED's anode voltage (the sidechain LED's exponential law with its
// linear continuation from x = 8 on).
double led_current_ma(double anode_volts) noexcept;
// Time constant in ms at the light level, for rising or falling light.
double light_time_constant_ms(const PhotocellRecord& record, double light_ma, bool rising) noexcept;
// ln R of the resistance law at a light level (clamped to the law range), no memory term.
double law_log_ohms(const PhotocellRecord& record, double light_ma) noexcept;
// The resistance law in ohms, no memory term.
double law_ohms(const PhotocellRecord& record, double light_ma) noexcept;
// The memory term added to ln R at the law's y for a light level.
double light_memory_term(const PhotocellRecord& record, const LightMemoryTable& table, double light_ma, double memory,
                         double memory_ref) noexcept;
// The same laws from y, the natural logarithm of the clamped light level, for a caller that
// already has it: y of the rise or fall range for the time constant, y of the law range for
// ln R and the memory term.
double light_time_constant_of_log(const PhotocellRecord& record, double y, bool rising) noexcept;
double law_log_ohms_of_log(const PhotocellRecord& record, double y) noexcept;
double light_memory_term_of_log(const LightMemoryTable& table, double y, double memory, double memory_ref) noexcept;
// The light memory after one update of dt_ms with the LED current (mA, clamped to 0..40).
double light_memory_step(double memory, double current_ma, double dt_ms) noexcept;
// Light-memory value at which charging by the current (mA) and discharge balance.
double light_memory_equilibrium(double current_ma) noexcept;
// Light level whose law resistance equals the target, by bisection on ln(light) over the
// law range (the law falls as the light rises); ends at the nearer end outside the range.
double law_light_for_ohms(const PhotocellRecord& record, double target_ohms) noexcept;

}  // namespace kesmor::compressor

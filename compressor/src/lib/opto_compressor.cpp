/*
 * Couples an audio circuit to a sidechain circuit through a modelled photocell. The sidechain's
 * LED voltage gives a current, a lagging light level follows that current, and the light sets the
 * cell resistance written into the audio circuit's slot. A slow light memory can shift that
 * resistance further. For each sample the caller steps the sidechain first and then calls
 * update_photocell(false), so the new resistance acts from the next audio step. A DC start needs
 * the same order: sidechain, photocell, audio.
 */
#include "kesmor/compressor/opto_compressor.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kesmor::compressor {

namespace {

constexpr double kMinPotOhms = 1.0;          // floor of the gain, ratio and threshold pots
constexpr double kMinReleaseOhms = 1000.0;   // floor of the release resistance
constexpr double kThresholdPotOhms = 50000.0;
constexpr double kMemoryMaxMa = 40.0;        // the light memory sees at most this LED current

// sidechain resistor and capacitor slots
constexpr std::size_t kRatioPotSlot = 0;
constexpr std::size_t kFixedResistorSlot = 1;
constexpr std::size_t kThresholdUpperSlot = 2;
constexpr std::size_t kThresholdLowerSlot = 3;
constexpr std::size_t kDriveSeriesSlot = 4;
constexpr std::size_t kDriveLedSlot = 5;
constexpr std::size_t kDriveShuntSlot = 6;
constexpr std::size_t kReleaseSlot = 7;
constexpr std::size_t kTimeCapacitorSlot = 0;
constexpr std::size_t kFixedCapacitorSlot = 1;

// Indices 0 and 1 select the same value, and anything above 3 gets the smallest one.
double time_capacitor_farads(std::uint64_t index) {
    switch (index) {
        case 0:
        case 1: return 2.2e-6;
        case 2: return 1e-6;
        case 3: return 4.7000000000000005e-07;
        default: return 1.0000000000000001e-07;
    }
}

std::size_t opto_index_of(const CompressorSettings& s) {
    return s.opto_index < kPhotocellCount ? s.opto_index : 0;
}

}  // namespace

// The cell slot is named to compile because its value moves with the light; a slot flagged this
// way can change without a new factoring of the matrix.
OptoCompressor::OptoCompressor(const CompressorSettings& settings, double sample_rate)
    : audio(CompiledCircuit::compile(sample_rate, AudioPathCircuit::netlist(),
                                     AudioPathCircuit::kNodeCount,
                                     {AudioPathCircuit::kCellSlot})),
      sidechain(CompiledCircuit::compile(sample_rate, SidechainCircuit::netlist(),
                                         SidechainCircuit::kNodeCount, {})),
      record(kPhotocellRecords[0]),
      dt_ms(1000.0 / sample_rate),
      memory_table(light_memory_table(0)),
      light_memory(settings.light_memory) {
    // Slots must be filled before the operating points below are solved, since the solution
    // depends on them.
    apply_settings(settings);

    sidechain.dc_operating_point();
    update_photocell(true);
    audio.dc_operating_point();

    memory_table = light_memory_table(opto_index_of(settings));
    // Memory starts settled at the resting LED current, and memory_ref takes the same value, so
    // the memory term is zero at rest and only later departures shift the resistance.
    memory = memory_ref = light_memory_equilibrium(std::clamp(led_current_ma, 0.0, kMemoryMaxMa));
    update_photocell(true);
}

void OptoCompressor::apply_settings(const CompressorSettings& s) noexcept {
    audio.resistor_slots[AudioPathCircuit::kGainPotSlot] = std::max(s.gain_pot_ohms, kMinPotOhms);
    sidechain.resistor_slots[kRatioPotSlot] = std::max(s.ratio_pot_ohms, kMinPotOhms);
    // The two parts of the pot: position 0.5 gives 25000 ohms each, while position 0 gives 50000
    // above the tap and the 1 ohm floor below it.
    sidechain.resistor_slots[kThresholdUpperSlot] =
        std::max((1.0 - s.threshold_position) * kThresholdPotOhms, kMinPotOhms);
    sidechain.resistor_slots[kThresholdLowerSlot] =
        std::max(s.threshold_position * kThresholdPotOhms, kMinPotOhms);
    sidechain.capacitor_slots[kTimeCapacitorSlot] = time_capacitor_farads(s.time_capacitor_index);
    sidechain.resistor_slots[kFixedResistorSlot] = s.fixed_resistor_ohms;
    sidechain.capacitor_slots[kFixedCapacitorSlot] = s.fixed_capacitor_farads;
    sidechain.resistor_slots[kReleaseSlot] = std::max(s.release_ohms, kMinReleaseOhms);
    key_gain = s.threshold_gain;
    ratio_law = s.ratio_law;
    light_memory = s.light_memory;
    // Returning to the reference means that memory switched on again later starts with no shift.
    if (!light_memory) memory = memory_ref;

    const std::size_t opto = opto_index_of(s);
    audio.resistor_slots[AudioPathCircuit::kSeriesSlot] = kPhotocellRecords[opto].series_ohms;
    // Records are compared by value, so applying settings with an unchanged cell leaves the light
    // level undisturbed.
    if (!(kPhotocellRecords[opto] == record)) switch_record(opto);

    sidechain.resistor_slots[kDriveSeriesSlot] = s.drive_series_ohms;
    sidechain.resistor_slots[kDriveLedSlot] = s.drive_led_ohms;
    sidechain.resistor_slots[kDriveShuntSlot] = s.drive_shunt_ohms;
}

// Both operating points are solved even if the first fails. Light jumps to the resting LED
// current, but memory keeps its value.
bool OptoCompressor::reset() noexcept {
    const bool sidechain_ok = sidechain.dc_operating_point();
    update_photocell(true);
    const bool audio_ok = audio.dc_operating_point();
    return sidechain_ok && audio_ok;
}

void OptoCompressor::update_photocell(bool initial) noexcept {
    led_current_ma = kesmor::compressor::led_current_ma(sidechain.node_voltage(SidechainCircuit::kLedAnodeNode));
    const double current = led_current_ma;

    // the photocell laws from the logarithms of the clamped light levels, through cached_log
    const PhotocellRecord& r = record;
    if (initial) {
        light_ma = current;
    } else {
        // Direction is judged against the lagging light, not the previous current, and picks
        // separate rise and fall constants.
        const bool rising = current > light_ma;
        const double y =
            rising ? cached_log(std::clamp(light_ma, r.rise_light_min, r.rise_light_max))
                   : cached_log(std::clamp(light_ma, r.fall_light_min, r.fall_light_max));
        const double tau = light_time_constant_of_log(r, y, rising);
        // Exponential step with dt_ms and tau both in milliseconds. The factor stays between 0 and
        // 1, so light never overshoots the current.
        light_ma = light_ma + (1.0 - std::exp(-dt_ms / tau)) * (current - light_ma);
        if (memory_table && light_memory) memory = light_memory_step(memory, current, dt_ms);
    }

    // Only the law's argument is clamped; light_ma itself may lie outside the range.
    const double y = cached_log(std::clamp(light_ma, r.law_light_min, r.law_light_max));
    double log_ohms = law_log_ohms_of_log(r, y);
    if (memory_table && light_memory) {
        // Adding to the logarithm multiplies the resistance by exp(term).
        log_ohms += light_memory_term_of_log(*memory_table, y, memory, memory_ref);
    }
    cell_ohms = std::exp(log_ohms);
    audio.resistor_slots[AudioPathCircuit::kCellSlot] = cell_ohms;
}

// One-entry cache keyed on the exact bits of x, so a hit returns the same result as a fresh
// logarithm. It pays off when clamping holds the light at a range limit and the same argument
// comes back.
double OptoCompressor::cached_log(double x) noexcept {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    if (!log_cached_ || bits != log_argument_bits_) {
        log_result_ = std::log(x);
        log_argument_bits_ = bits;
        log_cached_ = true;
    }
    return log_result_;
}

void OptoCompressor::switch_record(std::size_t opto_index) noexcept {
    const PhotocellRecord& next = kPhotocellRecords[opto_index];
    // Keeping the cell-to-series ratio keeps the divider's attenuation across the switch: 85000
    // ohms against 220000 becomes about 800 against 2071. This must read the old record before it
    // is overwritten below.
    const double target = cell_ohms / record.series_ohms * next.series_ohms;
    light_ma = law_light_for_ohms(next, target);
    // Recomputed from the light found, because a target beyond the new cell's range ends at the
    // nearest limit and light and resistance must agree.
    cell_ohms = law_ohms(next, light_ma);
    audio.resistor_slots[AudioPathCircuit::kCellSlot] = cell_ohms;

    record = next;
    memory_table = light_memory_table(opto_index);
    const double reference_light = law_light_for_ohms(next, next.reference_ohms);
    memory = memory_ref = light_memory_equilibrium(std::min(reference_light, kMemoryMaxMa));
}

}  // namespace kesmor::compressor

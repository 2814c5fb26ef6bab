/*
 * Runs a compressor sample by sample by stepping an audio circuit together with a sidechain
 * circuit whose LED sets the resistance of a photocell. The input or an external key drives the
 * sidechain, its LED current is smoothed into a light level, and that light gives cell_ohms_,
 * which is written into the audio circuit for the next step. The constructor solves the sidechain
 * first, then the cell, then the audio circuit, as each result feeds the next. apply_settings may
 * change the parts later and carries the cell's state over when the photocell type changes.
 */
#include "kesmor/compressor/opto_compressor.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kesmor::compressor {

namespace {

constexpr double kMinPotOhms = 1.0;         // floor of the gain, ratio and threshold pots
constexpr double kMinReleaseOhms = 1000.0;  // floor of the release resistance
constexpr double kThresholdPotOhms = 50000.0;
constexpr double kMemoryMaxMa = 40.0;  // the light memory sees at most this LED current

using Audio = AudioPathCircuit;
using Side = SidechainCircuit;

double time_capacitor_farads(std::uint64_t index) {
    switch (index) {
        case 0:
        case 1: return 2.2e-6;
        case 2: return 1e-6;
        case 3: return 4.7000000000000005e-07;
        default: return 1.0000000000000001e-07;
    }
}

std::size_t opto_index_of(const CompressorSettings& s) { return s.opto_index < kPhotocellCount ? s.opto_index : 0; }

}  // namespace

OptoCompressor::OptoCompressor(const CompressorSettings& settings, double sample_rate)
    : audio_(CompiledCircuit::compile(sample_rate, Audio::netlist(), Audio::kNodeCount, {Audio::kCellSlot})),
      sidechain_(CompiledCircuit::compile(sample_rate, Side::netlist(), Side::kNodeCount, {})),
      record_(kPhotocellRecords[0]),
      dt_ms_(1000.0 / sample_rate),
      memory_table_(light_memory_table(0)),
      light_memory_(settings.light_memory) {
    apply_settings(settings);

    sidechain_.dc_operating_point();
    update_photocell(true);
    audio_.dc_operating_point();

    memory_table_ = light_memory_table(opto_index_of(settings));
    // With memory_ and memory_ref_ equal the memory term is zero, so the cell starts on its plain
    // law; the update that follows rewrites cell_ohms_ on that basis.
    memory_ = memory_ref_ = light_memory_equilibrium(std::clamp(led_current_ma_, 0.0, kMemoryMaxMa));
    update_photocell(true);
}

void OptoCompressor::apply_settings(const CompressorSettings& s) noexcept {
    audio_.resistor_slots[Audio::kGainPotSlot] = std::max(s.gain_pot_ohms, kMinPotOhms);
    sidechain_.resistor_slots[Side::kRatioPotSlot] = std::max(s.ratio_pot_ohms, kMinPotOhms);
    // At position 0.25 the two parts are 37500 and 12500 ohms; at position 1 the upper part would
    // be 0 and is held at 1 ohm.
    sidechain_.resistor_slots[Side::kThresholdUpperSlot] =
        std::max((1.0 - s.threshold_position) * kThresholdPotOhms, kMinPotOhms);
    sidechain_.resistor_slots[Side::kThresholdLowerSlot] =
        std::max(s.threshold_position * kThresholdPotOhms, kMinPotOhms);
    sidechain_.capacitor_slots[Side::kTimeCapacitorSlot] = time_capacitor_farads(s.time_capacitor_index);
    sidechain_.resistor_slots[Side::kFixedResistorSlot] = s.fixed_resistor_ohms;
    sidechain_.capacitor_slots[Side::kFixedCapacitorSlot] = s.fixed_capacitor_farads;
    sidechain_.resistor_slots[Side::kReleaseSlot] = std::max(s.release_ohms, kMinReleaseOhms);
    key_gain_ = s.threshold_gain;
    ratio_law_ = s.ratio_law;
    light_memory_ = s.light_memory;
    // Dropping the deviation here makes the memory term start from zero when the memory is turned
    // on again.
    if (!light_memory_) memory_ = memory_ref_;

    const std::size_t opto = opto_index_of(s);
    audio_.resistor_slots[Audio::kSeriesSlot] = kPhotocellRecords[opto].series_ohms;
    if (!(kPhotocellRecords[opto] == record_)) switch_record(opto);

    sidechain_.resistor_slots[Side::kDriveSeriesSlot] = s.drive_series_ohms;
    sidechain_.resistor_slots[Side::kDriveLedSlot] = s.drive_led_ohms;
    sidechain_.resistor_slots[Side::kDriveShuntSlot] = s.drive_shunt_ohms;
}

void OptoCompressor::set_gain_pot_ohms(double ohms) noexcept {
    audio_.resistor_slots[Audio::kGainPotSlot] = std::max(ohms, kMinPotOhms);
}

bool OptoCompressor::reset() noexcept {
    // Both solves run even if the first one fails, since the results are joined after the two
    // calls.
    const bool sidechain_ok = sidechain_.dc_operating_point();
    update_photocell(true);
    const bool audio_ok = audio_.dc_operating_point();
    return sidechain_ok && audio_ok;
}

double OptoCompressor::process_sample(double input_volts, std::optional<double> external_key) noexcept {
    // the key reads the photocell as the last update left it, which the audio path's step
    // does not change; the two circuits share nothing else, so they step together
    double key;
    // An external key wins even when its value is 0.0, for the test asks whether one is present.
    if (external_key) {
        key = key_gain_ * *external_key;
    } else if (feedback_ && ratio_law_ != 0.0) {
        // x to the power 1 is x itself: the default ratio law needs no power
        const double ratio = ratio_law_ == 1.0 ? gain_ratio() : std::pow(gain_ratio(), ratio_law_);
        key = key_gain_ * (input_volts * ratio);
    } else {
        key = key_gain_ * input_volts;
    }
    CompiledCircuit::step_together(audio_, input_volts, sidechain_, key);
    // The new resistance acts from the next step on, so the feedback lags by one sample.
    update_photocell(false);
    return audio_.node_voltage(Audio::kOutputNode);
}

double OptoCompressor::gain_ratio() const noexcept {
    const double series = record_.series_ohms;
    const auto divider = [series](double ohms) { return ohms / (ohms + series); };
    // With series and reference at 100 ohms and the cell at 25 ohms this is 0.2 / 0.5 = 0.4; a
    // cell above the reference gives 1.
    return std::min(1.0, divider(cell_ohms_) / divider(record_.reference_ohms));
}

void OptoCompressor::update_photocell(bool initial) noexcept {
    led_current_ma_ = kesmor::compressor::led_current_ma(sidechain_.node_voltage(Side::kLedAnodeNode));
    const double current = led_current_ma_;

    // the photocell laws from the logarithms of the clamped light levels, through cached_log
    const PhotocellRecord& r = record_;
    if (initial) {
        light_ma_ = current;
    } else {
        const bool rising = current > light_ma_;
        const double y = rising ? cached_log(std::clamp(light_ma_, r.rise_light_min, r.rise_light_max))
                                : cached_log(std::clamp(light_ma_, r.fall_light_min, r.fall_light_max));
        const double tau = light_time_constant_of_log(r, y, rising);
        // Closes a fraction of the gap that stays between 0 and 1, so the light cannot overshoot
        // the current; dt_ms_ equal to tau closes about 63 percent.
        light_ma_ = light_ma_ + (1.0 - std::exp(-dt_ms_ / tau)) * (current - light_ma_);
        if (memory_table_ && light_memory_) memory_ = light_memory_step(memory_, current, dt_ms_);
    }

    const double y = cached_log(std::clamp(light_ma_, r.law_light_min, r.law_light_max));
    double log_ohms = law_log_ohms_of_log(r, y);
    if (memory_table_ && light_memory_) {
        log_ohms += light_memory_term_of_log(*memory_table_, y, memory_, memory_ref_);
    }
    cell_ohms_ = std::exp(log_ohms);
    audio_.resistor_slots[Audio::kCellSlot] = cell_ohms_;
}

double OptoCompressor::cached_log(double x) noexcept {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    // The light left by one update is the first argument of the next, so its logarithm is found
    // here when neither clamp changes it. Comparing bits keeps the match exact.
    if (!log_cached_ || bits != log_argument_bits_) {
        log_result_ = std::log(x);
        log_argument_bits_ = bits;
        log_cached_ = true;
    }
    return log_result_;
}

void OptoCompressor::switch_record(std::size_t opto_index) noexcept {
    const PhotocellRecord& next = kPhotocellRecords[opto_index];
    // Keeps the ratio of cell to series resistor: a cell at half its old series resistor asks for
    // half the new one, so the divider does not jump. record_ must still hold the old record here.
    const double target = cell_ohms_ / record_.series_ohms * next.series_ohms;
    light_ma_ = law_light_for_ohms(next, target);
    cell_ohms_ = law_ohms(next, light_ma_);
    audio_.resistor_slots[Audio::kCellSlot] = cell_ohms_;

    record_ = next;
    memory_table_ = light_memory_table(opto_index);
    const double reference_light = law_light_for_ohms(next, next.reference_ohms);
    memory_ = memory_ref_ = light_memory_equilibrium(std::min(reference_light, kMemoryMaxMa));
}

}  // namespace kesmor::compressor

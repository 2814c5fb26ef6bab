#pragma once
// The tube opto compressor of one channel: the audio-path circuit (two triode stages, the
// first with the photocell as its feedback resistor), the sidechain circuit (amplifier with
// the ratio control, vacuum-diode rectifier into the release and time network, cathode
// follower driving the photocell's LED) and the photocell state.
//
// Per sample the channel steps audio with the input voltage, then sidechain with the key it
// forms, then calls update_photocell(false), which writes the new cell resistance into the
// audio path for the next sample; the output is audio.node_voltage(AudioPathCircuit::kOutputNode).

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kesmor/compressor/circuit_netlist.hpp"
#include "kesmor/compressor/compiled_circuit.hpp"
#include "kesmor/compressor/photocell.hpp"

namespace kesmor::compressor {

// The circuit values the compressor applies as a unit (the leading part of the channel's
// block settings). Floats compare by value: a NaN field makes two settings unequal.
struct CompressorSettings {
    double gain_pot_ohms = 0.0;
    double ratio_pot_ohms = 0.0;
    double threshold_position = 0.0;     // 0..1
    std::uint64_t time_capacitor_index = 0;
    double fixed_resistor_ohms = 0.0;
    double fixed_capacitor_farads = 0.0;
    double drive_series_ohms = 0.0;      // photocell record column 16
    double drive_led_ohms = 0.0;         // column 17
    double drive_shunt_ohms = 0.0;       // column 18
    double release_ohms = 0.0;
    double threshold_gain = 0.0;
    double ratio_law = 0.0;
    std::uint8_t opto_index = 0;         // 0..7, kPhotocellRecords order
    bool light_memory = false;

    bool operator==(const CompressorSettings&) const = default;
};

// Two triode stages; the photocell (resistor slot 1) joins node 2 back to the input node 1.
struct AudioPathCircuit {
    static constexpr std::uint32_t kNodeCount = 14;
    static constexpr std::uint32_t kInputNode = 1;
    static constexpr std::uint32_t kOutputNode = 9;
    static constexpr std::size_t kSeriesSlot = 0;   // series resistance of the input source
    static constexpr std::size_t kCellSlot = 1;     // photocell, rewritten every sample
    static constexpr std::size_t kGainPotSlot = 2;  // gain pot
    static CircuitNetlist netlist();
};

// Key amplifier, rectifier and release/time network, LED driver.
struct SidechainCircuit {
    static constexpr std::uint32_t kNodeCount = 18;
    static constexpr std::uint32_t kKeyNode = 2;
    static constexpr std::uint32_t kLedAnodeNode = 1;
    static CircuitNetlist netlist();
};

class OptoCompressor {
public:
    // Compiles both circuits for the sample rate (Hz), applies the settings and settles the
    // DC state. Runs off the audio path.
    OptoCompressor(const CompressorSettings& settings, double sample_rate);

    void apply_settings(const CompressorSettings& settings) noexcept;
    // DC points of both circuits with the photocell placed at the new LED current; true when
    // both converged. The light memory survives.
    bool reset() noexcept;
    // One photocell update; initial places the light directly at the LED current and leaves
    // the memory alone.
    void update_photocell(bool initial) noexcept;

    CompiledCircuit audio;
    CompiledCircuit sidechain;
    PhotocellRecord record;          // the present cell
    double led_current_ma = 0.0;
    double cell_ohms = 85000.0;
    double light_ma = 0.56;          // light level in LED mA
    double key_gain = 1.0;           // factor on the key voltage
    double ratio_law = 1.0;          // exponent of the feedback-key law
    double dt_ms = 0.0;              // 1000 / sample rate
    double memory = 0.0;             // light memory, 0..1
    double memory_ref = 0.0;
    std::optional<LightMemoryTable> memory_table;
    bool feedback = false;           // written and read by the channel when it forms the key
    bool light_memory = false;

private:
    void switch_record(std::size_t opto_index) noexcept;
    // std::log with its last argument and result kept: the photocell takes the logarithm of
    // the same clamped light level for the law of one sample and the time constant of the next
    double cached_log(double x) noexcept;

    std::uint64_t log_argument_bits_ = 0;
    double log_result_ = 0.0;
    bool log_cached_ = false;
};

}  // namespace kesmor::compressor

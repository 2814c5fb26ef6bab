#pragma once
// The tube opto compressor of one channel: the audio-path circuit (two triode stages, the
// first with the photocell as its feedback resistor), the sidechain circuit (amplifier with
// the ratio control, vacuum-diode rectifier into the release and time network, cathode
// follower driving the photocell's LED) and the photocell state.
//
// Per sample the channel calls process_sample with the input voltage (and the external key,
// when an external sidechain feeds it): the audio path steps, the key is formed, the sidechain
// steps and the photocell updates, which writes the new cell resistance into the audio path for
// the next sample.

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
    double threshold_position = 0.0;  // 0..1
    std::uint64_t time_capacitor_index = 0;
    double fixed_resistor_ohms = 0.0;
    double fixed_capacitor_farads = 0.0;
    double drive_series_ohms = 0.0;  // photocell record column 16
    double drive_led_ohms = 0.0;     // column 17
    double drive_shunt_ohms = 0.0;   // column 18
    double release_ohms = 0.0;
    double threshold_gain = 0.0;
    double ratio_law = 0.0;
    std::uint8_t opto_index = 0;  // 0..7, kPhotocellRecords order
    bool light_memory = false;

    bool operator==(const CompressorSettings&) const = default;
};

// Two triode stages; the photocell (resistor slot kCellSlot) joins the first stage's follower
// output back to the input node. Element list in compressor_circuits.cpp.
struct AudioPathCircuit {
    static constexpr std::uint32_t kNodeCount = 14;
    // nodes
    static constexpr std::uint32_t kGroundNode = 0;
    static constexpr std::uint32_t kInputNode = 1;    // grid of stage 1
    static constexpr std::uint32_t kCellOutNode = 2;  // follower output, photocell back to input
    static constexpr std::uint32_t kPlate1Node = 3;
    static constexpr std::uint32_t kCathode1Node = 4;
    static constexpr std::uint32_t kSupply1Node = 5;
    static constexpr std::uint32_t kFollower1Node = 6;
    static constexpr std::uint32_t kGrid2Node = 7;
    static constexpr std::uint32_t kGainPotNode = 8;
    static constexpr std::uint32_t kOutputNode = 9;
    static constexpr std::uint32_t kPlate2Node = 10;
    static constexpr std::uint32_t kCathode2Node = 11;
    static constexpr std::uint32_t kSupply2Node = 12;
    static constexpr std::uint32_t kFollower2Node = 13;
    // resistor slots
    static constexpr std::size_t kSeriesSlot = 0;   // series resistance of the input source
    static constexpr std::size_t kCellSlot = 1;     // photocell, rewritten every sample (nonlinear)
    static constexpr std::size_t kGainPotSlot = 2;  // gain pot
    static CircuitNetlist netlist();
};

// Key amplifier, rectifier and release/time network, LED driver. Element list in
// compressor_circuits.cpp.
struct SidechainCircuit {
    static constexpr std::uint32_t kNodeCount = 18;
    // nodes
    static constexpr std::uint32_t kGroundNode = 0;
    static constexpr std::uint32_t kLedAnodeNode = 1;
    static constexpr std::uint32_t kKeyNode = 2;
    static constexpr std::uint32_t kFeedbackNode = 3;  // ratio feedback into the key node
    static constexpr std::uint32_t kRatioPotNode = 4;
    static constexpr std::uint32_t kPlateNode = 5;  // amplifier plate
    static constexpr std::uint32_t kGridNode = 6;
    static constexpr std::uint32_t kCathodeNode = 7;
    static constexpr std::uint32_t kSupplyNode = 8;
    static constexpr std::uint32_t kRectifierNode = 9;  // rectifier anodes
    static constexpr std::uint32_t kThresholdTapNode = 10;
    static constexpr std::uint32_t kReferenceNode = 11;  // reference near 10 V
    static constexpr std::uint32_t kControlNode = 12;    // control voltage on the time capacitor
    static constexpr std::uint32_t kFollowerNode = 13;   // LED driver cathode
    static constexpr std::uint32_t kDriveNode = 14;      // junction of the LED drive network
    static constexpr std::uint32_t kHoldNode = 15;
    static constexpr std::uint32_t kHoldCouplingNode = 16;
    static constexpr std::uint32_t kHoldDividerNode = 17;
    // resistor slots
    static constexpr std::size_t kRatioPotSlot = 0;
    static constexpr std::size_t kFixedResistorSlot = 1;
    static constexpr std::size_t kThresholdUpperSlot = 2;  // threshold pot, reference side
    static constexpr std::size_t kThresholdLowerSlot = 3;  // threshold pot, ground side
    static constexpr std::size_t kDriveSeriesSlot = 4;     // LED drive network, photocell record
    static constexpr std::size_t kDriveLedSlot = 5;
    static constexpr std::size_t kDriveShuntSlot = 6;
    static constexpr std::size_t kReleaseSlot = 7;
    // capacitor slots
    static constexpr std::size_t kTimeCapacitorSlot = 0;
    static constexpr std::size_t kFixedCapacitorSlot = 1;
    static CircuitNetlist netlist();
};

// The compressor of one channel, owned and driven by one thread. Its state changes only
// through its own calls; the views below are read-only.
class OptoCompressor {
public:
    // Compiles both circuits for the sample rate (Hz), applies the settings and settles the
    // DC state. Runs off the audio path.
    OptoCompressor(const CompressorSettings& settings, double sample_rate);

    void apply_settings(const CompressorSettings& settings) noexcept;
    // The feedback sidechain: the key follows the compressor's own gain ratio.
    void set_feedback(bool feedback) noexcept { feedback_ = feedback; }
    // The gain pot's slot in the audio path, at least 1 ohm; the channel writes its smoothed
    // value here after apply_settings and while the smoothing moves.
    void set_gain_pot_ohms(double ohms) noexcept;
    // DC points of both circuits with the photocell placed at the new LED current; true when
    // both converged. The light memory survives.
    bool reset() noexcept;

    // One sample, with the results of this order: the audio path steps with the input
    // voltage; the key is key_gain times the external key when one is given, else, with the
    // feedback flag set and a ratio law other than 0, key_gain times the input scaled by the
    // gain ratio (before this sample's photocell update) to the power of the ratio law, else
    // key_gain times the input; the sidechain steps with the key; the photocell updates and
    // writes its new resistance into the audio path for the next sample. The key needs nothing
    // of the audio path's step, so the two circuits step together. Returns the audio path's
    // output voltage (node kOutputNode after this sample's step). Allocates nothing.
    double process_sample(double input_volts, std::optional<double> external_key = std::nullopt) noexcept;

    // The photocell's gain ratio min(1, d(cell_ohms) / d(reference_ohms)) with the divider
    // d(R) = R / (R + series_ohms) of the present record: 1 at or above the reference.
    double gain_ratio() const noexcept;

    // Read-only views.
    const CompiledCircuit& audio() const noexcept { return audio_; }
    const CompiledCircuit& sidechain() const noexcept { return sidechain_; }
    const PhotocellRecord& record() const noexcept { return record_; }  // the present cell
    double led_current_ma() const noexcept { return led_current_ma_; }
    double cell_ohms() const noexcept { return cell_ohms_; }
    double light_ma() const noexcept { return light_ma_; }    // light level in LED mA
    double key_gain() const noexcept { return key_gain_; }    // factor on the key voltage
    double ratio_law() const noexcept { return ratio_law_; }  // exponent of the feedback-key law
    double dt_ms() const noexcept { return dt_ms_; }          // 1000 / sample rate
    double memory() const noexcept { return memory_; }        // light memory, 0..1
    double memory_ref() const noexcept { return memory_ref_; }
    const std::optional<LightMemoryTable>& memory_table() const noexcept { return memory_table_; }
    bool feedback() const noexcept { return feedback_; }
    bool light_memory() const noexcept { return light_memory_; }

private:
    // One photocell update; initial places the light directly at the LED current and leaves
    // the memory alone.
    void update_photocell(bool initial) noexcept;
    void switch_record(std::size_t opto_index) noexcept;
    // std::log with its last argument and result kept: the photocell takes the logarithm of
    // the same clamped light level for the law of one sample and the time constant of the next
    double cached_log(double x) noexcept;

    CompiledCircuit audio_;
    CompiledCircuit sidechain_;
    PhotocellRecord record_;
    double led_current_ma_ = 0.0;
    double cell_ohms_ = 85000.0;
    double light_ma_ = 0.56;
    double key_gain_ = 1.0;
    double ratio_law_ = 1.0;
    double dt_ms_ = 0.0;
    double memory_ = 0.0;
    double memory_ref_ = 0.0;
    std::optional<LightMemoryTable> memory_table_;
    bool feedback_ = false;
    bool light_memory_ = false;

    std::uint64_t log_argument_bits_ = 0;
    double log_result_ = 0.0;
    bool log_cached_ = false;
};

}  // namespace kesmor::compressor

#pragma once
// The preamp's circuit: the microphone supply (a voltage behind 50 ohm, a 100 uF smoothing
// capacitor and the supply's series resistor) feeding the carbon capsule, a 1 uF coupling
// capacitor, and a common-emitter NPN stage with collector-to-base feedback bias, its own 13 V rail
// and a collector load set by the stage level. Stepped once per processing-rate sample with
// backward-Euler companions for the capacitors, solved by the nodal Newton solver.
//
// Nodes: 1 supply (after the 50 ohm source), 2 capsule top, 3 base, 4 collector (the output),
// 5 amplifier rail, 6 emitter; node k is entry k - 1 of a solution.

#include <array>
#include <cstddef>
#include <cstdint>

#include "kesmor/mna/mna_element.hpp"
#include "kesmor/mna/mna_solver.hpp"

namespace kesmor::preamp {

// How the capsule enters the circuit of one step. Any value other than voltage_source counts as
// resistance.
enum class StageDriveMode : std::uint64_t {
    resistance = 0,      // the capsule is a resistance in the circuit, fed by the supply
    voltage_source = 1,  // the capsule is a voltage source behind a source resistance (the push-pull bridge)
};

// What the preamp hands to one step.
struct StageDrive {
    StageDriveMode mode = StageDriveMode::resistance;
    double value = 0.0;              // resistance: capsule resistance (ohm); voltage_source: source voltage (V)
    double source_resistance = 0.0;  // ohm, voltage_source only
};

class TransistorStage {
public:
    static constexpr std::size_t kNodeCount = 6;
    static constexpr std::size_t kElementCapacity = 24;
    static constexpr std::uint8_t kMaxHalvingDepth = 4;  // a sample step splits down to dt/16
    static constexpr std::uint64_t kIterationCap = 60;
    static constexpr double kSettleStep = 0.005;  // s per settling solve
    static constexpr int kSettleSolves = 250;     // 1.25 s of circuit time

    using Solution = std::array<double, kNodeCount>;

    // A stage at rest (all voltages and capacitor states 0) for the processing rate (Hz).
    TransistorStage(float rate, double supply_voltage, double stage_level, std::uint8_t supply_index, bool bypass);

    // Steps the circuit by h seconds with the drive. On success the committed solution and the
    // capacitor states hold the new step. A failed solve is retried as two half steps, down to
    // halving depth 4; at depth 4 a failure changes nothing, at a lower depth the half steps that
    // succeeded before the failing one stay committed.
    bool solve(const StageDrive& drive, double h, std::uint8_t depth) noexcept;

    // The steady state for a constant drive: from rest, up to 250 unsplit steps of 5 ms, stopping
    // at the first failure.
    void settle(const StageDrive& drive) noexcept;

    // Voltage of node 1..6 in the committed solution.
    double node_voltage(std::size_t node) const noexcept { return committed_[node - 1]; }
    const Solution& committed_solution() const noexcept { return committed_; }

    double time_step() const noexcept { return dt_; }
    void set_processing_rate(float rate) noexcept;

    double supply_voltage() const noexcept { return supply_voltage_; }
    double stage_level() const noexcept { return stage_level_; }
    std::uint8_t supply_index() const noexcept { return supply_index_; }
    bool bypass() const noexcept { return bypass_; }
    void set_supply_voltage(double v) noexcept { supply_voltage_ = v; }
    void set_stage_level(double level) noexcept { stage_level_ = level; }
    void set_supply_index(std::uint8_t index) noexcept { supply_index_ = index; }
    void set_bypass(bool bypass) noexcept { bypass_ = bypass; }

    // Consecutive failed sample steps, counted by the preamp.
    std::uint32_t consecutive_failures() const noexcept { return consecutive_failures_; }
    void set_consecutive_failures(std::uint32_t n) noexcept { consecutive_failures_ = n; }

    // Newton iterations of every solve since the stage was built (split steps and settles included).
    std::uint64_t newton_passes() const noexcept { return newton_passes_; }

    // Collector load in ohms for a stage level: 4.7 kOhm x level (level clamped to 0..1), at least 100 ohm.
    static double collector_load(double stage_level) noexcept;

    // The element list of one step (17 elements), as the solver sees it.
    mna::MnaCircuit build_circuit(const StageDrive& drive, double h) noexcept;

    // What a step's circuit takes from the time step, the supply, V_cc, the collector load and the
    // drive's mode alone (the key); for the stage's own solve and element list. solve() computes it
    // for the first step that needs it and keeps it for the next ones while the key stays the same
    // bit for bit, so that a sample's solve computes only what its drive and the capacitor states
    // change. Not state: any content gives the same numbers.
    struct StepConstants {
        bool valid = false;
        std::uint64_t h_bits = 0;
        std::uint64_t vcc_bits = 0;
        std::uint64_t load_bits = 0;
        std::uint8_t supply_index = 0;
        bool voltage_source = false;
        // Element values (transistor_stage.cpp): i2 and, with the capsule as a resistance, g5 from
        // the supply; g3, g7 and g14 from h; g11 from the collector load; i13 from V_cc.
        double i2 = 0.0, g3 = 0.0, g5 = 0.0, g7 = 0.0, g11 = 0.0, i13 = 0.0, g14 = 0.0;
        // The elimination's first column, which holds constant entries only.
        bool column_0_planned = false;
        double factor_1_0 = 0.0;
        double reciprocal_0 = 0.0;
    };

private:
    const StepConstants& step_constants(bool voltage_source, double h) noexcept;

    Solution committed_{};
    Solution working_{};
    mna::MnaSolver solver_;
    std::array<mna::MnaElement, kElementCapacity> elements_{};
    std::size_t element_count_ = 0;
    double supply_voltage_;  // V_cc (V)
    double stage_level_;     // collector-load setting, smoothed by the preamp
    std::uint8_t supply_index_;
    bool bypass_;                        // carried for the configuration; no element depends on it
    double dt_;                          // s, 1 / processing rate
    double supply_cap_voltage_ = 0.0;    // V(1) across the 100 uF smoothing capacitor
    double coupling_cap_voltage_ = 0.0;  // V(2) - V(3) across the 1 uF coupling capacitor
    double rail_cap_voltage_ = 0.0;      // V(5) across the 1 uF rail capacitor
    std::uint32_t consecutive_failures_ = 0;
    std::uint64_t newton_passes_ = 0;
    StepConstants step_constants_;
};

}  // namespace kesmor::preamp

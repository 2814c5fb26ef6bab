#include "kesmor/preamp/transistor_stage.hpp"

#include <algorithm>

#include "kesmor/preamp/supply_feed.hpp"

namespace kesmor::preamp {

namespace {

using mna::MnaElement;

// Node numbers of the stage.
constexpr std::uint64_t kGround = 0;
constexpr std::uint64_t kSupplyNode = 1;
constexpr std::uint64_t kCapsuleNode = 2;
constexpr std::uint64_t kBase = 3;
constexpr std::uint64_t kCollector = 4;
constexpr std::uint64_t kRail = 5;
constexpr std::uint64_t kEmitter = 6;

constexpr double kSmoothingCapacitance = 100e-6;  // F, on the supply node
constexpr double kCouplingCapacitance = 1e-6;     // F, capsule to base
constexpr double kRailCapacitance = 1e-6;         // F, on the amplifier rail
constexpr double kBiasResistance = 82000.0;       // ohm, collector to base
constexpr double kRailResistance = 560.0;         // ohm, V_cc to the rail
constexpr double kEmitterResistance = 560.0;      // ohm, emitter to ground
constexpr double kBaseLeak = 1e-9;                // S, base to ground
constexpr double kFullCollectorLoad = 4700.0;     // ohm at stage level 1
constexpr double kMinCollectorLoad = 100.0;       // ohm
constexpr double kMinCapsuleResistance = 1.0;     // ohm, floor of the capsule and source resistances
constexpr double kSaturationCurrent = 3.5e-14;    // A
constexpr double kBetaForward = 300.0;
constexpr double kBetaReverse = 5.0;

}  // namespace

TransistorStage::TransistorStage(float rate, double supply_voltage, double stage_level,
                                 std::uint8_t supply_index, bool bypass)
    : solver_(kNodeCount),
      supply_voltage_(supply_voltage),
      stage_level_(stage_level),
      supply_index_(supply_index),
      bypass_(bypass),
      dt_(1.0 / static_cast<double>(rate)) {}

void TransistorStage::set_processing_rate(float rate) noexcept { dt_ = 1.0 / static_cast<double>(rate); }

double TransistorStage::collector_load(double stage_level) noexcept {
    return std::max(kFullCollectorLoad * std::clamp(stage_level, 0.0, 1.0), kMinCollectorLoad);
}

mna::MnaCircuit TransistorStage::build_circuit(const StageDrive& drive, double h) noexcept {
    const SupplyFeed& supply = SupplyFeed::for_index(supply_index_);
    std::size_t n = 0;
    // The elements are written in place: the list is refilled every step.
    const auto conductance = [&](std::uint64_t a, std::uint64_t b, double g) {
        MnaElement& e = elements_[n++];
        e.kind = mna::MnaElementKind::conductance;
        e.conductance = mna::MnaConductance{a, b, g};
    };
    const auto current_source = [&](std::uint64_t a, std::uint64_t b, double i) {
        MnaElement& e = elements_[n++];
        e.kind = mna::MnaElementKind::current_source;
        e.current_source = mna::MnaCurrentSource{a, b, i};
    };

    // Supply: V behind 50 ohm (Norton form), smoothed by 100 uF.
    conductance(kSupplyNode, kGround, 1.0 / kSupplySourceResistance);
    current_source(kSupplyNode, kGround, supply.voltage / kSupplySourceResistance);
    const double g_smooth = kSmoothingCapacitance / h;
    conductance(kSupplyNode, kGround, g_smooth);
    current_source(kSupplyNode, kGround, g_smooth * supply_cap_voltage_);

    if (drive.mode == 1) {
        // The bridge as a voltage source behind its resistance; the supply node stays apart.
        const double g_source = 1.0 / std::max(drive.source_resistance, kMinCapsuleResistance);
        conductance(kCapsuleNode, kGround, g_source);
        current_source(kCapsuleNode, kGround, drive.value * g_source);
    } else {
        conductance(kSupplyNode, kCapsuleNode, 1.0 / supply.series_resistance);
        conductance(kCapsuleNode, kGround, 1.0 / std::max(drive.value, kMinCapsuleResistance));
    }

    const double g_coupling = kCouplingCapacitance / h;
    conductance(kCapsuleNode, kBase, g_coupling);
    current_source(kCapsuleNode, kBase, g_coupling * coupling_cap_voltage_);

    conductance(kCollector, kBase, 1.0 / kBiasResistance);
    {
        MnaElement& e = elements_[n++];
        e.kind = mna::MnaElementKind::bjt;
        e.bjt = mna::MnaBjt{1, kCollector, kBase, kEmitter, kSaturationCurrent, kBetaForward, kBetaReverse};
    }
    conductance(kRail, kCollector, 1.0 / collector_load(stage_level_));

    conductance(kRail, kGround, 1.0 / kRailResistance);
    current_source(kRail, kGround, supply_voltage_ / kRailResistance);
    const double g_rail = kRailCapacitance / h;
    conductance(kRail, kGround, g_rail);
    current_source(kRail, kGround, g_rail * rail_cap_voltage_);

    conductance(kEmitter, kGround, 1.0 / kEmitterResistance);
    conductance(kBase, kGround, kBaseLeak);

    element_count_ = n;
    return mna::MnaCircuit{std::span<const MnaElement>(elements_.data(), n), kNodeCount};
}

bool TransistorStage::solve(const StageDrive& drive, double h, std::uint8_t depth) noexcept {
    const mna::MnaCircuit circuit = build_circuit(drive, h);
    if (solver_.solve(circuit, committed_, kIterationCap, working_).ok()) {
        committed_ = working_;
        supply_cap_voltage_ = committed_[kSupplyNode - 1];
        coupling_cap_voltage_ = committed_[kCapsuleNode - 1] - committed_[kBase - 1];
        rail_cap_voltage_ = committed_[kRail - 1];
        return true;
    }
    if (depth >= kMaxHalvingDepth) return false;
    // Two half steps with the same drive; the first commits before the second starts.
    const double half = h / 2.0;
    if (!solve(drive, half, static_cast<std::uint8_t>(depth + 1))) return false;
    return solve(drive, half, static_cast<std::uint8_t>(depth + 1));
}

void TransistorStage::settle(const StageDrive& drive) noexcept {
    committed_.fill(0.0);
    supply_cap_voltage_ = 0.0;
    coupling_cap_voltage_ = 0.0;
    rail_cap_voltage_ = 0.0;
    for (int i = 0; i < kSettleSolves; ++i) {
        if (!solve(drive, kSettleStep, kMaxHalvingDepth)) break;
    }
}

}  // namespace kesmor::preamp

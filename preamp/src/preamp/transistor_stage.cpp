#include "kesmor/preamp/transistor_stage.hpp"

#include <algorithm>
#include <cassert>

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

// The stage's element list as fixed code for the solver. It reads the values of the list that
// build_circuit wrote (whose order and nodes it relies on) and makes exactly the additions that
// stamping that list makes, in the same order: the leak of every node first, then the elements in
// list order. The Jacobian entries that do not depend on the iterate are summed once per solve,
// each in its own order; per iteration only the residual and the transistor's entries (with the
// constant additions that follow them in list order) are computed.
class StageStamper {
public:
    StageStamper(const MnaElement* e, bool voltage_source) noexcept : voltage_source_(voltage_source) {
        constexpr double L = mna::kLeakConductance;
        const auto g = [&](int k) { return e[k].conductance.conductance; };
        const auto i = [&](int k) { return e[k].current_source.current; };
        g1_ = g(0);
        i2_ = i(1);
        g3_ = g(2);
        i4_ = i(3);
        g5_ = g(4);
        v6_ = voltage_source ? i(5) : g(5);
        g7_ = g(6);
        i8_ = i(7);
        g9_ = g(8);
        const mna::MnaBjt& t = e[9].bjt;
        assert(t.npn == 1 && t.collector == kCollector && t.base == kBase && t.emitter == kEmitter);
        is_ = t.saturation_current;
        beta_f_ = t.beta_forward;
        beta_r_ = t.beta_reverse;
        is_over_beta_f_ = is_ / beta_f_;
        is_over_beta_r_ = is_ / beta_r_;
        g11_ = g(10);
        g12_ = g(11);
        i13_ = i(12);
        g14_ = g(13);
        i15_ = i(14);
        g16_ = g(15);
        g17_ = g(16);

        // Entries without a transistor term, complete; with one, up to the transistor.
        double* j = jac_;
        for (int k = 0; k < 36; ++k) j[k] = 0.0;
        for (int k = 0; k < 6; ++k) j[k * 6 + k] += L;
        const auto at = [&](int r, int c) -> double& { return j[r * 6 + c]; };
        at(0, 0) += g1_;                 // 1: 1-0
        at(0, 0) += g3_;                 // 3: 1-0
        if (!voltage_source) {           // 5: 1-2, 6: 2-0
            at(0, 0) += g5_;
            at(1, 1) += g5_;
            at(0, 1) += -g5_;
            at(1, 0) += -g5_;
            at(1, 1) += v6_;
        } else {                         // 5: 2-0
            at(1, 1) += g5_;
        }
        at(1, 1) += g7_;                 // 7: 2-3
        at(2, 2) += g7_;
        at(1, 2) += -g7_;
        at(2, 1) += -g7_;
        at(3, 3) += g9_;                 // 9: 4-3
        at(2, 2) += g9_;
        at(3, 2) += -g9_;
        at(2, 3) += -g9_;
        // 10: the transistor (entries 3-2, 3-5, 3-3, 2-2, 2-5, 2-3, 5-2, 5-5, 5-3), per iteration.
        at(4, 4) += g11_;                // 11: 5-4 (3-3 follows the transistor)
        at(4, 3) += -g11_;
        at(3, 4) += -g11_;
        at(4, 4) += g12_;                // 12: 5-0
        at(4, 4) += g14_;                // 14: 5-0
        // 16: 6-0 and 17: 3-0 follow the transistor on 5-5 and 2-2.
    }

    void operator()(const double* __restrict x, double* __restrict jac, double* __restrict f) const noexcept {
        constexpr double L = mna::kLeakConductance;
        constexpr double vt = mna::kThermalVoltage;
        const double x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5];

        // The transistor: collector 4, base 3, emitter 6 (entries 3, 2, 5); NPN, s = 1.
        const double v_be = x2 - x5;
        const double v_bc = x2 - x3;
        const mna::detail::Junction jbe = mna::detail::junction(v_be / vt);
        const mna::detail::Junction jbc = mna::detail::junction(v_bc / vt);
        const double i_t = is_ * (jbe.value - jbc.value);
        const double i_be = is_over_beta_f_ * (jbe.value - 1.0);
        const double i_bc = is_over_beta_r_ * (jbc.value - 1.0);
        const double i_c = i_t - i_bc;
        const double i_b = i_be + i_bc;
        const double i_e = i_c + i_b;
        const double g_f = is_ * jbe.slope / vt;
        const double g_r = is_ * jbc.slope / vt;
        const double g_be = g_f / beta_f_;
        const double g_bc = g_r / beta_r_;
        const double pc = g_f;
        const double qc = -g_r - g_bc;
        const double pb = g_be;
        const double qb = g_bc;
        const double pe = g_f + g_be;
        const double qe = -g_r;

        // Residual, node by node; each sum in list order.
        double f0 = 0.0;
        f0 += L * x0;
        f0 += g1_ * (x0 - 0.0);
        f0 += -i2_;
        f0 += g3_ * (x0 - 0.0);
        f0 += -i4_;
        double f1 = 0.0;
        f1 += L * x1;
        if (!voltage_source_) {
            const double i5 = g5_ * (x0 - x1);
            f0 += i5;
            f1 += -i5;
            f1 += v6_ * (x1 - 0.0);
        } else {
            f1 += g5_ * (x1 - 0.0);
            f1 += -v6_;
        }
        const double i7 = g7_ * (x1 - x2);
        f1 += i7;
        double f2 = 0.0;
        f2 += L * x2;
        f2 += -i7;
        f1 += -i8_;
        f2 += i8_;
        const double i9 = g9_ * (x3 - x2);
        double f3 = 0.0;
        f3 += L * x3;
        f3 += i9;
        f2 += -i9;
        f3 += 1.0 * i_c;
        f2 += 1.0 * i_b;
        double f5 = 0.0;
        f5 += L * x5;
        f5 += -(1.0 * i_e);
        const double i11 = g11_ * (x4 - x3);
        double f4 = 0.0;
        f4 += L * x4;
        f4 += i11;
        f3 += -i11;
        f4 += g12_ * (x4 - 0.0);
        f4 += -i13_;
        f4 += g14_ * (x4 - 0.0);
        f4 += -i15_;
        f5 += g16_ * (x5 - 0.0);
        f2 += g17_ * (x2 - 0.0);
        f[0] = f0;
        f[1] = f1;
        f[2] = f2;
        f[3] = f3;
        f[4] = f4;
        f[5] = f5;

        // Jacobian: the constant entries, then the transistor's and what follows them.
        for (int k = 0; k < 36; ++k) jac[k] = jac_[k];
        const auto base = [&](int r, int c) { return jac_[r * 6 + c]; };
        jac[3 * 6 + 2] = base(3, 2) + (pc + qc);
        jac[3 * 6 + 5] = base(3, 5) + (-pc);
        jac[3 * 6 + 3] = (base(3, 3) + (-qc)) + g11_;
        jac[2 * 6 + 2] = (base(2, 2) + (pb + qb)) + g17_;
        jac[2 * 6 + 5] = base(2, 5) + (-pb);
        jac[2 * 6 + 3] = base(2, 3) + (-qb);
        jac[5 * 6 + 2] = base(5, 2) + (-(pe + qe));
        jac[5 * 6 + 5] = (base(5, 5) + pe) + g16_;
        jac[5 * 6 + 3] = base(5, 3) + qe;
    }

private:
    bool voltage_source_;
    double g1_, i2_, g3_, i4_, g5_, v6_, g7_, i8_, g9_;
    double is_, beta_f_, beta_r_, is_over_beta_f_, is_over_beta_r_;
    double g11_, g12_, i13_, g14_, i15_, g16_, g17_;
    double jac_[36];
};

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
    build_circuit(drive, h);
    const StageStamper stamp(elements_.data(), drive.mode == 1);
    const bool converged = solver_.solve_stamped<kNodeCount>(stamp, committed_, kIterationCap, working_);
    newton_passes_ += solver_.last_passes();
    if (converged) {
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

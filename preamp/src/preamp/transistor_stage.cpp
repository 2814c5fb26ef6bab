#include "kesmor/preamp/transistor_stage.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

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
// Products and quotients of the transistor's constants, for its law per iteration.
constexpr double kInverseThermalVoltage = 1.0 / mna::kThermalVoltage;
constexpr double kSaturationOverBetaForward = kSaturationCurrent / kBetaForward;
constexpr double kSaturationOverBetaReverse = kSaturationCurrent / kBetaReverse;
constexpr double kSaturationOverVt = kSaturationCurrent / mna::kThermalVoltage;
constexpr double kSaturationOverVtBetaForward = kSaturationOverVt / kBetaForward;
constexpr double kSaturationOverVtBetaReverse = kSaturationOverVt / kBetaReverse;

// The values of one step's element list, in list order (element k is entry k of the comments):
// build_circuit writes them into the element list, and the stage's stamper takes them directly,
// so both describe the same circuit with the same numbers.
struct StepValues {
    bool voltage_source;  // voltage-source mode: elements 5 and 6 are the bridge's source (2-0) and its current
    double g1, i2, g3, i4, g5, v6, g7, i8, g9, g11, g12, i13, g14, i15, g16, g17;
};

// The values that only the key of the step constants sets (the column-0 plan: see StageStamper).
void set_step_values(TransistorStage::StepConstants& c, const SupplyFeed& supply, double h, double vcc,
                     double collector_load) noexcept {
    // Supply: V behind 50 ohm (Norton form), smoothed by 100 uF.
    c.i2 = supply.voltage / kSupplySourceResistance;
    c.g3 = kSmoothingCapacitance / h;
    c.g5 = 1.0 / supply.series_resistance;  // used with the capsule as a resistance only
    c.g7 = kCouplingCapacitance / h;
    c.g11 = 1.0 / collector_load;
    c.i13 = vcc / kRailResistance;
    c.g14 = kRailCapacitance / h;
}

// A step's values from its constants, the drive and the capacitor states.
StepValues step_values(const TransistorStage::StepConstants& c, const StageDrive& drive, double supply_cap_voltage,
                       double coupling_cap_voltage, double rail_cap_voltage) noexcept {
    StepValues v;  // every field is set below
    v.voltage_source = drive.mode == StageDriveMode::voltage_source;
    v.g1 = 1.0 / kSupplySourceResistance;
    v.i2 = c.i2;
    v.g3 = c.g3;
    v.i4 = v.g3 * supply_cap_voltage;
    if (v.voltage_source) {
        // The bridge as a voltage source behind its resistance; the supply node stays apart.
        v.g5 = 1.0 / std::max(drive.source_resistance, kMinCapsuleResistance);
        v.v6 = drive.value * v.g5;
    } else {
        v.g5 = c.g5;
        v.v6 = 1.0 / std::max(drive.value, kMinCapsuleResistance);
    }
    v.g7 = c.g7;
    v.i8 = v.g7 * coupling_cap_voltage;
    v.g9 = 1.0 / kBiasResistance;
    v.g11 = c.g11;
    v.g12 = 1.0 / kRailResistance;
    v.i13 = c.i13;
    v.g14 = c.g14;
    v.i15 = v.g14 * rail_cap_voltage;
    v.g16 = 1.0 / kEmitterResistance;
    v.g17 = kBaseLeak;
    return v;
}

// The base-collector junction reverse-biased beyond kNegligibleJunction (in units of Vt) while the
// base-emitter junction is forward-biased (above kConductingJunction): exp(u_bc) is then below 2^-54
// (so exp(u_bc) - 1 is -1), and below 2^-54 of exp(u_be) even after the factor betaF / betaR = 60
// between their conductances, so each of its currents and conductances vanishes in every sum it
// enters beside the other junction's terms or the circuit's conductances (above 1e-5 S where they
// meet); it is taken as exactly 0 and its exp left out. Only the emitter row's entry in the
// collector column, which has no other term, becomes 0 instead of a value below 1e-30 S; the
// elimination adds its products to far larger ones.
constexpr double kNegligibleJunction = -42.0;
constexpr double kConductingJunction = 0.0;

// The stage's element list as fixed code for the solver: the additions that stamping that list
// makes, in the same order (the leak of every node first, then the elements in list order), with
// the transistor law's divisions by constants made multiplications by their reciprocals. The
// Jacobian entries that do not depend on the iterate are summed once per solve, each in its own
// order; per iteration only the residual and the transistor's entries (with the constant additions
// that follow them in list order) are computed, and the Newton step is solved from them in one
// piece (mna::detail::FusedNewtonStep), in registers.
//
// The linear solve is planned for the stage's structure, with the pivots the elimination's rule
// picks. Columns 0 and 1 (the supply and capsule nodes) hold conductances only, and no transistor
// entry lies in them, so their pivots and their elimination factors are the same at every
// iteration of a solve: they are found once, by the rule, and each iteration only applies them.
// When the rule would pick another row there, or a pivot is too small or not a number, every
// iteration runs the general elimination instead. Columns 0 and 1 of a sample's solve are found
// partly per sample: column 0 holds constants of the step only (TransistorStage::StepConstants),
// column 1 also the capsule's conductance. Columns 2 to 5: see solve_planned. The numbers are those
// of the general elimination to within rounding (columns 2 to 5 scale rows instead of dividing
// them, and the back substitution multiplies by reciprocals).
class StageStamper {
public:
    // The plan of the elimination's first column, found on the constant entries of a step's circuit
    // (see TransistorStage::step_constants).
    struct FirstColumn {
        bool planned;         // row 0 is the pivot by the rule, usable and a number
        double factor_1_0;    // J[1][0] / J[0][0], or 0 when J[1][0] is 0
        double reciprocal_0;  // 1 / J[0][0]
    };

    // Column 0's entries of a step's circuit: J[0][0] and J[1][0] (rows 2 to 5 have none).
    static void first_column(bool voltage_source, double g1, double g3, double g5, double& j00, double& j10) noexcept {
        constexpr double L = mna::kLeakConductance;
        const bool divider = !voltage_source;
        j00 = divider ? ((L + g1) + g3) + g5 : (L + g1) + g3;
        j10 = divider ? -g5 : 0.0;
    }

    // The plan of column 0 by the elimination's rule: row 0 must win (no row below it larger), its
    // pivot usable and a number.
    static FirstColumn plan_first_column(double j00, double j10) noexcept {
        const double d = std::fabs(j00);
        if (std::fabs(j10) > d || !(d >= mna::kMinPivot && !std::isnan(d))) return {false, 0.0, 0.0};
        return {true, j10 == 0.0 ? 0.0 : j10 / j00, 1.0 / j00};
    }

    StageStamper(const StepValues& v, const FirstColumn& column_0) noexcept
        : voltage_source_(v.voltage_source),
          g1_(v.g1),
          i2_(v.i2),
          g3_(v.g3),
          i4_(v.i4),
          g5_(v.g5),
          v6_(v.v6),
          g7_(v.g7),
          i8_(v.i8),
          g9_(v.g9),
          g11_(v.g11),
          g12_(v.g12),
          i13_(v.i13),
          g14_(v.g14),
          i15_(v.i15),
          g16_(v.g16),
          g17_(v.g17) {
        constexpr double L = mna::kLeakConductance;

        // Entries without a transistor term, complete; with one, up to the transistor. Each is the
        // sum of its additions in list order, starting from the leak on the diagonal (and from zero
        // elsewhere, which the first addition replaces exactly); written out entry by entry so that
        // no loop clears the matrix first.
        const bool divider = !voltage_source_;
        double* const j = jac_;
        // Row 0, the supply node: 1, 3 and (resistance mode) 5: 1-2.
        double j00, j10;
        first_column(voltage_source_, g1_, g3_, g5_, j00, j10);
        j[0] = j00;
        j[1] = j10;
        j[2] = j[3] = j[4] = j[5] = 0.0;
        // Row 1, the capsule node: (resistance mode) 5: 1-2 and 6: 2-0, or (voltage-source mode) 5: 2-0;
        // then 7: 2-3.
        j[6] = j10;
        j[7] = (divider ? (L + g5_) + v6_ : L + g5_) + g7_;
        j[8] = -g7_;
        j[9] = j[10] = j[11] = 0.0;
        // Row 2, the base: 7: 2-3 and 9: 4-3 (10: the transistor and 17: 3-0 per iteration).
        j[12] = 0.0;
        j[13] = -g7_;
        j[14] = (L + g7_) + g9_;
        j[15] = -g9_;
        j[16] = j[17] = 0.0;
        // Row 3, the collector: 9: 4-3 and 11: 5-4 (10 and, on 3-3, 11 per iteration).
        j[18] = j[19] = 0.0;
        j[20] = -g9_;
        j[21] = L + g9_;
        j[22] = -g11_;
        j[23] = 0.0;
        // Row 4, the rail: 11: 5-4, 12 and 14: 5-0.
        j[24] = j[25] = j[26] = 0.0;
        j[27] = -g11_;
        j[28] = ((L + g11_) + g12_) + g14_;
        j[29] = 0.0;
        // Row 5, the emitter: the leak (10 and 16: 6-0 per iteration).
        j[30] = j[31] = j[32] = j[33] = j[34] = 0.0;
        j[35] = L;
        plan_first_columns(column_0);
    }

    // One Newton step at x: dx solves J dx = -F (see the class comment).
    [[gnu::always_inline]] bool newton_step(const double* __restrict x, double* __restrict dx,
                                            std::uint64_t& singular_column) const noexcept {
        constexpr double L = mna::kLeakConductance;
        const double x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5];

        // The transistor: collector 4, base 3, emitter 6 (entries 3, 2, 5); NPN, s = 1.
        const double v_be = x2 - x5;
        const double v_bc = x2 - x3;
        // The divisions by constants are multiplications by their reciprocals here, so that the
        // chain from the iterate to the Jacobian holds one exp and multiplications only.
        const double u_be = v_be * kInverseThermalVoltage;
        const double u_bc = v_bc * kInverseThermalVoltage;
        const mna::detail::Junction jbe = mna::detail::junction(u_be);
        const mna::detail::Junction jbc = u_bc < kNegligibleJunction && u_be > kConductingJunction
                                              ? mna::detail::Junction{0.0, 0.0}
                                              : mna::detail::junction(u_bc);
        const double i_t = kSaturationCurrent * (jbe.value - jbc.value);
        const double i_be = kSaturationOverBetaForward * (jbe.value - 1.0);
        const double i_bc = kSaturationOverBetaReverse * (jbc.value - 1.0);
        const double i_c = i_t - i_bc;
        const double i_b = i_be + i_bc;
        const double i_e = i_c + i_b;
        const double g_f = kSaturationOverVt * jbe.slope;
        const double g_r = kSaturationOverVt * jbc.slope;
        const double g_be = kSaturationOverVtBetaForward * jbe.slope;
        const double g_bc = kSaturationOverVtBetaReverse * jbc.slope;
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
        // The system is J dx = -F.
        double b[6] = {-f0, -f1, -f2, -f3, -f4, -f5};

        // The transistor's entries with the constant additions that follow them in list order; the
        // other entries of rows and columns 2 to 5 are the constant ones.
        const auto base = [&](int r, int c) { return jac_[r * 6 + c]; };
        Block m;
        m.j32 = base(3, 2) + (pc + qc);
        m.j35 = base(3, 5) + (-pc);
        m.j33 = (base(3, 3) + (-qc)) + g11_;
        m.j22 = (base(2, 2) + (pb + qb)) + g17_;
        m.j25 = base(2, 5) + (-pb);
        m.j23 = base(2, 3) + (-qb);
        m.j52 = base(5, 2) + (-(pe + qe));
        m.j55 = (base(5, 5) + pe) + g16_;
        m.j53 = base(5, 3) + qe;

        if (!planned_) [[unlikely]] {
            if (!eliminate_general(m, b, singular_column)) return false;
        } else {
            // Column 0: row 1 of the matrix is already eliminated; the right-hand side follows.
            if (factor_1_0_ != 0.0) b[1] -= factor_1_0_ * b[0];
            // Column 1: only row 2 has an entry below the pivot, and row 1 has only column 2 right
            // of it (its entries in columns 3 to 5 are zero, and leave row 2 as it is).
            if (factor_2_1_ != 0.0) {
                m.j22 -= factor_2_1_ * jac_[1 * 6 + 2];
                b[2] -= factor_2_1_ * b[1];
            }
            if (!solve_planned(m, b)) [[unlikely]] {
                if (!eliminate_from_2(m, b, singular_column)) return false;
            }
            b[1] = (b[1] - jac_[1 * 6 + 2] * b[2]) * reciprocal_1_;
            b[0] = (b[0] - jac_[0 * 6 + 1] * b[1]) * reciprocal_0_;
        }
#pragma GCC unroll 6
        for (int i = 0; i < 6; ++i) dx[i] = b[i];
        return true;
    }

private:
    // The entries of rows and columns 2 to 5 that the transistor changes (jRC: row R, column C).
    struct Block {
        double j22, j23, j25;
        double j32, j33, j35;
        double j52, j53, j55;
    };

    // The full matrix of an iteration: the constant entries with the transistor's block.
    void fill_matrix(const Block& m, double* __restrict jac) const noexcept {
        for (int k = 0; k < 36; ++k) jac[k] = jac_[k];
        jac[2 * 6 + 2] = m.j22;
        jac[2 * 6 + 3] = m.j23;
        jac[2 * 6 + 5] = m.j25;
        jac[3 * 6 + 2] = m.j32;
        jac[3 * 6 + 3] = m.j33;
        jac[3 * 6 + 5] = m.j35;
        jac[5 * 6 + 2] = m.j52;
        jac[5 * 6 + 3] = m.j53;
        jac[5 * 6 + 5] = m.j55;
    }

    // The general elimination of the whole system (the first columns not planned).
    [[gnu::noinline]] bool eliminate_general(const Block& m, double* __restrict b,
                                             std::uint64_t& singular_column) const noexcept {
        double jac[36];
        fill_matrix(m, jac);
        return mna::detail::eliminate<6>(jac, b, 6, singular_column);
    }

    // The general elimination of columns 2 to 5 after the planned first columns (m.j22 holds the
    // entry after column 1), with the back substitution of rows 2 to 5.
    [[gnu::noinline]] bool eliminate_from_2(const Block& m, double* __restrict b,
                                            std::uint64_t& singular_column) const noexcept {
        double jac[36];
        fill_matrix(m, jac);
        if (!mna::detail::eliminate_fixed<6, 2>(jac, b, singular_column)) return false;
        back_substitute_from_2(jac, b);
        return true;
    }

    // Columns 2 to 5, planned for the stage's structure: the base row (2) and the emitter row (5)
    // have entries in columns 2, 3 and 5 only, the collector row (3) in all four, the rail row (4)
    // in columns 3 and 4 only. Column 2's pivot is the base row, or the emitter row when the
    // transistor's transconductance outweighs the base row's conductances (at lower rates, where the
    // coupling capacitor's conductance is small); the other of the two takes the emitter's place.
    // Neither has an entry in column 4, so the elimination below them is the same in both cases:
    // the remaining 3 x 3 block, solved in registers with its pivots. At every column the
    // elimination's rule is applied (the largest magnitude, the lowest row on a tie, at least the
    // smallest usable pivot) on the entries that can be other than zero.
    //
    // The rows below a pivot are not reduced by their factor (entry / pivot) but scaled instead:
    // row <- pivot x row - entry x pivot row, every row below, the rows without an entry in the
    // column too. The equations stay the same, and so do the pivots the rule picks: every row below
    // is the general elimination's row times one common scale (the product of the pivots so far
    // with the earlier scales), so their magnitudes compare as the general elimination's, and a
    // pivot is usable when its magnitude is at least the smallest usable pivot times that scale.
    // The chain from one column to the next then holds multiplications and subtractions only; the
    // divisions are left to the back substitution: one for the last row, then by reciprocals (as
    // back_substitute_from_2), which are computed while the elimination goes on.
    //
    // When column 2's pivot is the collector row, or a pivot, the scale or a result is not a usable
    // finite number, b is left as it was and false returned, and the general elimination runs
    // instead.
    [[gnu::always_inline]] bool solve_planned(const Block& m, double* __restrict b) const noexcept {
        constexpr double kMin = mna::kMinPivot;
        constexpr double kInf = std::numeric_limits<double>::infinity();
        constexpr double kSmallestScale = std::numeric_limits<double>::min();
        const auto usable = [](double magnitude, double scale) {
            const double s = std::fabs(scale);
            return s >= kSmallestScale && s < kInf && magnitude >= kMin * s && magnitude < kInf;
        };
        const double collector_4 = jac_[3 * 6 + 4];
        const double rail_3 = jac_[4 * 6 + 3];
        const double rail_4 = jac_[4 * 6 + 4];
        const double base_2 = std::fabs(m.j22);
        const double collector_2 = std::fabs(m.j32);
        const double emitter_2 = std::fabs(m.j52);
        // Column 2. The rule's candidates in row order: base, collector, (rail: zero), emitter.
        const bool emitter_pivot = emitter_2 > base_2 && emitter_2 > collector_2;
        if (!emitter_pivot && collector_2 > base_2) return false;  // the collector row: not planned
        const double p2 = emitter_pivot ? m.j52 : m.j22;
        const double p3 = emitter_pivot ? m.j53 : m.j23;
        const double p5 = emitter_pivot ? m.j55 : m.j25;
        const double o2 = emitter_pivot ? m.j22 : m.j52;
        const double o3 = emitter_pivot ? m.j23 : m.j53;
        const double o5 = emitter_pivot ? m.j25 : m.j55;
        const double bp = b[emitter_pivot ? 5 : 2];
        const double bo = b[emitter_pivot ? 2 : 5];
        if (!usable(std::fabs(p2), 1.0)) return false;
        const double reciprocal_2 = 1.0 / p2;
        // The rows below, at positions 3, 4 and 5: columns 3, 4, 5 and the right-hand side, scaled
        // by p2 (the pivot row has no entry in column 4, the rail row none in column 2).
        const double c2 = m.j32;
        double r3[4] = {p2 * m.j33 - c2 * p3, p2 * collector_4, p2 * m.j35 - c2 * p5, p2 * b[3] - c2 * bp};
        double r4[4] = {p2 * rail_3, p2 * rail_4, 0.0, p2 * b[4]};
        double r5[4] = {p2 * o3 - o2 * p3, 0.0, p2 * o5 - o2 * p5, p2 * bo - o2 * bp};
        double scale = p2;
        const auto swap_rows = [](double* x, double* y) {
            for (int j = 0; j < 4; ++j) std::swap(x[j], y[j]);
        };
        // Column 3.
        {
            double best = std::fabs(r3[0]);
            int at = 3;
            if (std::fabs(r4[0]) > best) {
                best = std::fabs(r4[0]);
                at = 4;
            }
            if (std::fabs(r5[0]) > best) {
                best = std::fabs(r5[0]);
                at = 5;
            }
            if (!usable(best, scale)) return false;
            if (at == 4) swap_rows(r3, r4);
            if (at == 5) swap_rows(r3, r5);
            const double q = r3[0];
            const double l4 = r4[0];
            const double l5 = r5[0];
            for (int j = 1; j < 4; ++j) {
                r4[j] = q * r4[j] - l4 * r3[j];
                r5[j] = q * r5[j] - l5 * r3[j];
            }
            scale *= q;
        }
        const double reciprocal_3 = 1.0 / r3[0];
        // Column 4.
        {
            if (std::fabs(r5[1]) > std::fabs(r4[1])) swap_rows(r4, r5);
            if (!usable(std::fabs(r4[1]), scale)) return false;
            const double q = r4[1];
            const double l5 = r5[1];
            for (int j = 2; j < 4; ++j) r5[j] = q * r5[j] - l5 * r4[j];
            scale *= q;
        }
        const double reciprocal_4 = 1.0 / r4[1];
        // Column 5.
        if (!usable(std::fabs(r5[2]), scale)) return false;

        const double x5 = r5[3] / r5[2];  // its pivot is the last one known: a reciprocal would only add a step
        const double x4 = (r4[3] - r4[2] * x5) * reciprocal_4;
        const double x3 = (r3[3] - (r3[1] * x4 + r3[2] * x5)) * reciprocal_3;
        const double x2 = (bp - (p3 * x3 + p5 * x5)) * reciprocal_2;
        if (!(std::fabs(x2) < kInf && std::fabs(x3) < kInf && std::fabs(x4) < kInf && std::fabs(x5) < kInf)) {
            return false;
        }
        b[2] = x2;
        b[3] = x3;
        b[4] = x4;
        b[5] = x5;
        return true;
    }

    // Back substitution multiplying by the reciprocals of the diagonal: they do not depend on
    // the right-hand side, so they are computed alongside, and the chain from one row to the
    // next holds multiplications and subtractions only. Rows 2 to 5 here; rows 0 and 1 (one
    // entry each right of the diagonal, their reciprocals the solve's) follow in eliminate.
    static void back_substitute_from_2(const double* __restrict jac, double* __restrict b) noexcept {
        double reciprocal[6];
#pragma GCC unroll 4
        for (int k = 2; k < 6; ++k) reciprocal[k] = 1.0 / jac[k * 6 + k];
#pragma GCC unroll 4
        for (int k = 5; k >= 2; --k) {
            double sum = 0.0;
#pragma GCC unroll 4
            for (int j = k + 1; j < 6; ++j) sum += jac[k * 6 + j] * b[j];
            b[k] = (b[k] - sum) * reciprocal[k];
        }
    }

    // Columns 0 and 1 of the elimination on the constant entries, by the elimination's rule (the
    // lowest row wins a tie; a zero lead or factor skips its row), column 0's plan given. Rows 2 to 5
    // have no entry in column 0, nor rows 3 to 5 in column 1; the transistor adds none there.
    void plan_first_columns(const FirstColumn& column_0) noexcept {
        const auto at = [&](int r, int c) -> double& { return jac_[r * 6 + c]; };
        const auto usable_pivot = [&](int k) {
            const double d = std::fabs(at(k, k));
            // Row k must win: no row below it larger, the pivot usable and a number.
            for (int i = k + 1; i < 6; ++i) {
                if (std::fabs(at(i, k)) > d) return false;
            }
            return d >= mna::kMinPivot && !std::isnan(d);
        };
        if (!column_0.planned) return;
        double row_1[6];
        for (int j = 0; j < 6; ++j) row_1[j] = at(1, j);
        factor_1_0_ = column_0.factor_1_0;
        if (factor_1_0_ != 0.0) {
            for (int j = 1; j < 6; ++j) at(1, j) -= factor_1_0_ * at(0, j);
        }
        if (!usable_pivot(1)) {
            for (int j = 0; j < 6; ++j) at(1, j) = row_1[j];  // the general elimination starts from the stamp
            factor_1_0_ = 0.0;
            return;
        }
        factor_2_1_ = at(2, 1) == 0.0 ? 0.0 : at(2, 1) / at(1, 1);
        reciprocal_0_ = column_0.reciprocal_0;
        reciprocal_1_ = 1.0 / at(1, 1);
        planned_ = true;
    }

    bool voltage_source_;
    double g1_, i2_, g3_, i4_, g5_, v6_, g7_, i8_, g9_;
    double g11_, g12_, i13_, g14_, i15_, g16_, g17_;
    double jac_[36];  // the constant entries, which each iteration copies into the Jacobian
    bool planned_ = false;
    double factor_1_0_ = 0.0;
    double factor_2_1_ = 0.0;
    double reciprocal_0_ = 0.0;  // 1 / J[0][0]
    double reciprocal_1_ = 0.0;  // 1 / J[1][1] after column 0
};

}  // namespace

TransistorStage::TransistorStage(float rate, double supply_voltage, double stage_level, std::uint8_t supply_index,
                                 bool bypass)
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
    StepConstants c;
    set_step_values(c, SupplyFeed::for_index(supply_index_), h, supply_voltage_, collector_load(stage_level_));
    const StepValues v = step_values(c, drive, supply_cap_voltage_, coupling_cap_voltage_, rail_cap_voltage_);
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

    conductance(kSupplyNode, kGround, v.g1);
    current_source(kSupplyNode, kGround, v.i2);
    conductance(kSupplyNode, kGround, v.g3);
    current_source(kSupplyNode, kGround, v.i4);
    if (v.voltage_source) {
        conductance(kCapsuleNode, kGround, v.g5);
        current_source(kCapsuleNode, kGround, v.v6);
    } else {
        conductance(kSupplyNode, kCapsuleNode, v.g5);
        conductance(kCapsuleNode, kGround, v.v6);
    }
    conductance(kCapsuleNode, kBase, v.g7);
    current_source(kCapsuleNode, kBase, v.i8);
    conductance(kCollector, kBase, v.g9);
    {
        MnaElement& e = elements_[n++];
        e.kind = mna::MnaElementKind::bjt;
        e.bjt = mna::MnaBjt{1, kCollector, kBase, kEmitter, kSaturationCurrent, kBetaForward, kBetaReverse};
    }
    conductance(kRail, kCollector, v.g11);
    conductance(kRail, kGround, v.g12);
    current_source(kRail, kGround, v.i13);
    conductance(kRail, kGround, v.g14);
    current_source(kRail, kGround, v.i15);
    conductance(kEmitter, kGround, v.g16);
    conductance(kBase, kGround, v.g17);

    element_count_ = n;
    return mna::MnaCircuit{std::span<const MnaElement>(elements_.data(), n), kNodeCount};
}

const TransistorStage::StepConstants& TransistorStage::step_constants(bool voltage_source, double h) noexcept {
    const double load = collector_load(stage_level_);
    StepConstants& c = step_constants_;
    const std::uint64_t h_bits = std::bit_cast<std::uint64_t>(h);
    const std::uint64_t vcc_bits = std::bit_cast<std::uint64_t>(supply_voltage_);
    const std::uint64_t load_bits = std::bit_cast<std::uint64_t>(load);
    if (c.valid && c.h_bits == h_bits && c.vcc_bits == vcc_bits && c.load_bits == load_bits &&
        c.supply_index == supply_index_ && c.voltage_source == voltage_source) [[likely]] {
        return c;
    }
    c.valid = true;
    c.h_bits = h_bits;
    c.vcc_bits = vcc_bits;
    c.load_bits = load_bits;
    c.supply_index = supply_index_;
    c.voltage_source = voltage_source;
    set_step_values(c, SupplyFeed::for_index(supply_index_), h, supply_voltage_, load);
    double j00, j10;
    StageStamper::first_column(voltage_source, 1.0 / kSupplySourceResistance, c.g3, c.g5, j00, j10);
    const StageStamper::FirstColumn plan = StageStamper::plan_first_column(j00, j10);
    c.column_0_planned = plan.planned;
    c.factor_1_0 = plan.factor_1_0;
    c.reciprocal_0 = plan.reciprocal_0;
    return c;
}

bool TransistorStage::solve(const StageDrive& drive, double h, std::uint8_t depth) noexcept {
    const bool voltage_source = drive.mode == StageDriveMode::voltage_source;
    const StepConstants& c = step_constants(voltage_source, h);
    const StepValues v = step_values(c, drive, supply_cap_voltage_, coupling_cap_voltage_, rail_cap_voltage_);
    const StageStamper stamp(v, StageStamper::FirstColumn{c.column_0_planned, c.factor_1_0, c.reciprocal_0});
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

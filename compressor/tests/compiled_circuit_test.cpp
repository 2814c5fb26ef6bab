// The circuit engine against closed forms: dividers, RC companions, the factoring cache,
// the pass rules, half-step retries, damping and junction limiting, the device laws, and the
// DC operating points of the two compressor circuits; and the planned solves and the
// straight-line stampings against the engine's own fixed-size solve and general stamping.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>

#include "kesmor/compressor/compiled_circuit.hpp"
#include "kesmor/compressor/device_laws.hpp"
#include "kesmor/compressor/opto_compressor.hpp"
#include "kesmor/compressor/schur_plans.hpp"
#include "compressor_test_support.hpp"

namespace kesmor::compressor {

struct CompiledCircuitTestAccess {
    static bool newton(CompiledCircuit& c, double source_scale, double input, unsigned passes, bool transient) {
        return c.newton(c.dt_, source_scale, input, passes, transient);
    }
    // the engine's fixed-size solve of a block of 10 or 11 variables (the plans' fallback), on
    // a copy of the block in c's own storage; the solution into out
    static bool fixed_solve(CompiledCircuit& c, const double* block, const double* rhs, std::size_t n, double* out) {
        std::copy(block, block + SchurPlan::kStride * SchurPlan::kStride, c.schur_.begin());
        std::copy(rhs, rhs + SchurPlan::kStride, c.schur_rhs_.begin());
        const bool ok = n == 11 ? c.solve_schur_fixed<11>() : c.solve_schur_fixed<10>();
        std::copy(c.solution_.begin() + static_cast<std::ptrdiff_t>(c.linear_variables_),
                  c.solution_.begin() + static_cast<std::ptrdiff_t>(c.linear_variables_ + n), out);
        return ok;
    }
    // the general code in place of the circuit's straight-line stamping and substitution and
    // its unrolled loops
    static void use_general_code(CompiledCircuit& c) {
        c.straight_line_ = false;
        c.fixed_stamp_ = nullptr;
        c.fixed_back_substitution_ = nullptr;
    }
};

namespace {

using E = CircuitElement;
constexpr double kFs = 48000.0;

// input through R into node 1, C from node 1 to ground
CompiledCircuit rc_lowpass(double r, double c) {
    return CompiledCircuit::compile(kFs, {E::source(1, r, true, 0.0), E::capacitor(1, 0, c)}, 2, {});
}

TEST(CompiledCircuit, CompressorNetlistsSplitIntoLinearAndNonlinearVariables) {
    const CompiledCircuit audio = CompiledCircuit::compile(kFs, AudioPathCircuit::netlist(),
                                                           AudioPathCircuit::kNodeCount, {AudioPathCircuit::kCellSlot});
    EXPECT_EQ(AudioPathCircuit::netlist().size(), 26u);
    EXPECT_EQ(audio.variables(), 13u);
    EXPECT_EQ(audio.linear_variables(), 2u);
    EXPECT_EQ(audio.nonlinear_variables(), 11u);

    const CompiledCircuit side =
        CompiledCircuit::compile(kFs, SidechainCircuit::netlist(), SidechainCircuit::kNodeCount, {});
    EXPECT_EQ(SidechainCircuit::netlist().size(), 32u);
    EXPECT_EQ(side.variables(), 17u);
    EXPECT_EQ(side.linear_variables(), 7u);
    EXPECT_EQ(side.nonlinear_variables(), 10u);
}

TEST(CompiledCircuit, NonlinearBlocksLargerThanTheCompressorsSolve) {
    // 20 V through 1 kΩ into a ladder of 1 kΩ resistors, nodes 1..13, with a vacuum diode from
    // each of nodes 2..13 to ground: 12 nonlinear variables, one more than the audio path
    constexpr std::uint32_t kNodes = 14;
    CircuitNetlist netlist{E::source(1, 1000.0, false, 20.0)};
    for (std::uint32_t k = 1; k + 1 < kNodes; ++k) netlist.push_back(E::resistor(k, k + 1, 1000.0));
    for (std::uint32_t k = 2; k < kNodes; ++k) netlist.push_back(E::vacuum_diode(k, 0));
    CompiledCircuit c = CompiledCircuit::compile(kFs, netlist, kNodes, {});
    EXPECT_EQ(c.linear_variables(), 1u);
    EXPECT_EQ(c.nonlinear_variables(), 12u);
    ASSERT_TRUE(c.dc_operating_point());
    // Kirchhoff's current law at every node with the diode law (gmin leaks ~1e-11 A)
    const auto v = [&c](std::uint32_t n) { return n < kNodes ? c.node_voltage(n) : 0.0; };
    EXPECT_NEAR((20.0 - v(1)) / 1000.0, (v(1) - v(2)) / 1000.0, 1e-9);  // gmin leaks ~1e-11
    for (std::uint32_t k = 2; k < kNodes; ++k) {
        const double in = (v(k - 1) - v(k)) / 1000.0;
        const double out = (k + 1 < kNodes ? (v(k) - v(k + 1)) / 1000.0 : 0.0) + vacuum_diode_current(v(k)).current;
        EXPECT_NEAR(in, out, 1e-9) << k;
    }
    EXPECT_GT(v(1), v(2));
    EXPECT_GT(v(12), v(13));
}

TEST(CompiledCircuit, DividersSolveInDcAndTransient) {
    // fixed 10 V through 1 kΩ into 3 kΩ: 7.5 V (gmin changes it by ~1e-9 V)
    CompiledCircuit fixed =
        CompiledCircuit::compile(kFs, {E::source(1, 1000.0, false, 10.0), E::resistor(1, 0, 3000.0)}, 2, {});
    EXPECT_TRUE(fixed.dc_operating_point());
    EXPECT_NEAR(fixed.node_voltage(1), 7.5, 1e-7);
    EXPECT_EQ(fixed.node_voltage(0), 0.0);

    // input-driven slot source (slot 0 = 2 kΩ) into 2 kΩ and a 1 mA current source drawn out
    // of node 1: v = (u / 2k - 1 mA) / (1/2k + 1/2k) = u / 2 - 1 V
    CompiledCircuit driven = CompiledCircuit::compile(
        kFs, {E::slot_source(1, 0, true, 99.0), E::resistor(1, 0, 2000.0), E::current_source(1, 0, 0.001)}, 2, {});
    driven.resistor_slots[0] = 2000.0;
    driven.dc_operating_point();
    EXPECT_NEAR(driven.node_voltage(1), -1.0, 1e-7);  // the input is 0 V in DC
    driven.step(4.0);
    EXPECT_NEAR(driven.node_voltage(1), 1.0, 1e-7);
}

TEST(CompiledCircuit, CapacitorsUseBackwardEulerFirstThenTrapezoidal) {
    const double r = 1000.0;
    const double c = 1e-6;
    CompiledCircuit circuit = rc_lowpass(r, c);
    const double dt = 1.0 / kFs;
    const double a = r * c / dt;
    const double inputs[] = {1.0, 1.0, 0.5, -0.25, 0.0, 0.75};
    // backward Euler: v1 = (a v0 + u1) / (1 + a); trapezoidal:
    // v' = ((2a - 1) v + u + u') / (2a + 1)
    double v = 0.0;
    double u_prev = 0.0;
    bool first = true;
    for (double u : inputs) {
        circuit.step(u);
        v = first ? (a * v + u) / (1.0 + a) : ((2.0 * a - 1.0) * v + u_prev + u) / (2.0 * a + 1.0);
        first = false;
        u_prev = u;
        EXPECT_NEAR(circuit.node_voltage(1), v, 1e-10);  // the 1e-12 S gmin leaks ~1e-9 of v
    }
    // a DC point restarts with backward Euler: from the DC state 0 V a step of 1 V gives
    // 1 / (1 + a)
    circuit.dc_operating_point();
    EXPECT_TRUE(circuit.first_step());
    EXPECT_NEAR(circuit.node_voltage(1), 0.0, 1e-12);
    circuit.step(1.0);
    EXPECT_FALSE(circuit.first_step());
    EXPECT_NEAR(circuit.node_voltage(1), 1.0 / (1.0 + a), 1e-12);
}

TEST(CompiledCircuit, FactoringIsCachedByItsKey) {
    // input -> 1 kΩ -> node 1 -> slot 0 -> node 2 -> flagged slot 1 -> ground, C on node 1
    CompiledCircuit c = CompiledCircuit::compile(kFs,
                                                 {E::source(1, 1000.0, true, 0.0), E::slot_resistor(1, 2, 0),
                                                  E::slot_resistor(2, 0, 1), E::capacitor(1, 0, 1e-9)},
                                                 3, {1});
    EXPECT_EQ(c.linear_variables(), 1u);  // node 2 touches the flagged slot, node 1 does not
    c.resistor_slots[0] = 1000.0;
    c.resistor_slots[1] = 2000.0;
    c.dc_operating_point();
    // every source scale of the DC stepping is a new key; the input is 0 V in DC
    EXPECT_EQ(c.counters().factorings, 20u);
    EXPECT_NEAR(c.node_voltage(1), 0.0, 1e-12);

    const auto factorings_of = [&c](const std::function<void()>& change) {
        const std::uint64_t before = c.counters().factorings;
        change();
        c.step(3.0);
        return c.counters().factorings - before;
    };
    EXPECT_EQ(factorings_of([] {}), 1u);  // first transient step: C / dt
    EXPECT_EQ(factorings_of([] {}), 1u);  // end of the first step: 2C / dt
    EXPECT_EQ(factorings_of([] {}), 0u);
    // the flagged slot changes the stamp at once but never refactors
    EXPECT_EQ(factorings_of([&c] { c.resistor_slots[1] = 4000.0; }), 0u);
    EXPECT_EQ(factorings_of([&c] { c.resistor_slots[1] = 4000.5; }), 0u);
    for (int i = 0; i < 2000; ++i) c.step(3.0);  // settle (tau = 1.7 µs × 48k samples/s)
    // node 2 of the divider 1k + 1k + 4000.5: 3 V × 4000.5 / 6000.5
    EXPECT_NEAR(c.node_voltage(2), 3.0 * 4000.5 / 6000.5, 1e-6);
    EXPECT_EQ(factorings_of([&c] { c.resistor_slots[0] = 1500.0; }), 1u);
    EXPECT_EQ(factorings_of([] {}), 0u);
    EXPECT_EQ(factorings_of([&c] { c.capacitor_slots[1] = 2e-9; }), 1u);  // unused slot, still key
    EXPECT_EQ(factorings_of([&c] { c.resistor_slots[7] = 5.0; }), 1u);
    EXPECT_EQ(factorings_of([] {}), 0u);
}

TEST(CompiledCircuit, EveryNewtonCallMakesAtLeastTwoPasses) {
    // a linear circuit is solved exactly by the first pass, yet the call goes on to a second
    CompiledCircuit c = rc_lowpass(1000.0, 1e-6);
    c.dc_operating_point();
    EXPECT_EQ(c.counters().newton_calls, 20u);
    EXPECT_EQ(c.counters().newton_passes, 40u);
    for (int i = 0; i < 10; ++i) c.step(0.1 * i);
    EXPECT_EQ(c.counters().newton_calls, 30u);
    EXPECT_EQ(c.counters().newton_passes, 60u);

    // a circuit without nonlinear variables of its own kind: the same rule
    CompiledCircuit audio = CompiledCircuit::compile(kFs, AudioPathCircuit::netlist(), AudioPathCircuit::kNodeCount,
                                                     {AudioPathCircuit::kCellSlot});
    audio.dc_operating_point();
    const CompiledCircuit::Counters before = audio.counters();
    for (int i = 0; i < 100; ++i) audio.step(std::sin(0.1 * i));
    const std::uint64_t calls = audio.counters().newton_calls - before.newton_calls;
    EXPECT_GE(calls, 100u);
    EXPECT_GE(audio.counters().newton_passes - before.newton_passes, 2 * calls);
}

TEST(CompiledCircuit, FailedStepsSplitIntoHalvesDownToOneSixtyFourth) {
    // With one pass per call every Newton call fails, so each step splits down to depth 6 and
    // commits the 64 pieces of dt / 64 with their last (here exact, the circuit is linear)
    // iterates; the pieces end at the mid inputs from + k/64 (to - from).
    const double r = 1000.0;
    const double cap = 1e-6;
    CompiledCircuit c = rc_lowpass(r, cap);
    c.max_iterations = 1;
    const double a = r * cap / (1.0 / kFs / 64.0);
    double v = 0.0;
    double u_prev = 0.0;
    bool first = true;
    double from = 0.0;
    for (double to : {1.0, 0.5}) {
        const std::uint64_t calls = c.counters().newton_calls;
        c.step(to);
        EXPECT_EQ(c.counters().newton_calls - calls, 127u);  // 1 + 2 + 4 + ... + 64
        for (int k = 1; k <= 64; ++k) {
            const double u = from + (to - from) * k / 64.0;
            v = first ? (a * v + u) / (1.0 + a) : ((2.0 * a - 1.0) * v + u_prev + u) / (2.0 * a + 1.0);
            first = false;
            u_prev = u;
        }
        EXPECT_NEAR(c.node_voltage(1), v, 1e-12);
        from = to;
    }
}

TEST(CompiledCircuit, NonFiniteStepsAreDropped) {
    // a NaN input would otherwise leave NaN in the state for good; the circuit that saw it
    // continues exactly like one that never did
    CompiledCircuit a = CompiledCircuit::compile(kFs, AudioPathCircuit::netlist(), AudioPathCircuit::kNodeCount,
                                                 {AudioPathCircuit::kCellSlot});
    a.resistor_slots = {220000.0, 85000.0, 17602.8, 1, 1, 1, 1, 1};
    a.dc_operating_point();
    CompiledCircuit b = a;
    for (int i = 0; i < 50; ++i) {
        const double u = std::sin(0.2 * i);
        if (i == 20) a.step(std::numeric_limits<double>::quiet_NaN());
        if (i == 30) a.step(std::numeric_limits<double>::infinity());
        a.step(u);
        b.step(u);
    }
    for (std::uint32_t n = 0; n < AudioPathCircuit::kNodeCount; ++n) {
        EXPECT_EQ(a.node_voltage(n), b.node_voltage(n)) << n;
    }

    // a linear circuit's Newton call converges even on a non-finite input (a NaN change is
    // no change to the convergence test): the step is dropped before it is committed
    CompiledCircuit rc = rc_lowpass(1000.0, 1e-6);
    CompiledCircuit rc_clean = rc;
    for (int i = 0; i < 20; ++i) {
        const double u = std::cos(0.3 * i);
        if (i == 5) rc.step(std::numeric_limits<double>::quiet_NaN());
        if (i == 9) rc.step(-std::numeric_limits<double>::infinity());
        rc.step(u);
        rc_clean.step(u);
        EXPECT_EQ(rc.node_voltage(1), rc_clean.node_voltage(1)) << i;
    }
    EXPECT_EQ(rc.first_step(), rc_clean.first_step());
}

// Two circuits stepped together give what each gives stepped alone, bit for bit: the same
// node voltages and the same work, while both converge in the same number of passes or not,
// while one needs more passes than the other, and while one (or both) fails and redoes its
// step in halves (loud kicks, short pass limits), through a NaN input and a DC point.
TEST(CompiledCircuit, CircuitsSteppedTogetherMatchEachSteppedAlone) {
    const OptoCompressor compressor(test::settings_for(8.0), kFs);
    struct Case {
        unsigned audio_passes;
        unsigned sidechain_passes;
        bool sidechain_first;
    };
    for (const Case& k : {Case{60, 60, false}, Case{60, 60, true}, Case{3, 60, false}, Case{60, 2, true},
                          Case{2, 3, false}, Case{1, 60, false}, Case{0, 60, true}}) {
        CompiledCircuit audio = compressor.audio();
        CompiledCircuit sidechain = compressor.sidechain();
        audio.max_iterations = k.audio_passes;
        sidechain.max_iterations = k.sidechain_passes;
        CompiledCircuit audio_alone = audio;
        CompiledCircuit sidechain_alone = sidechain;
        const auto same = [&](const CompiledCircuit& together, const CompiledCircuit& alone, std::uint32_t nodes,
                              int i) {
            for (std::uint32_t n = 0; n < nodes; ++n) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(together.node_voltage(n)),
                          std::bit_cast<std::uint64_t>(alone.node_voltage(n)))
                    << "sample " << i << " node " << n;
            }
            ASSERT_EQ(together.counters().newton_calls, alone.counters().newton_calls) << i;
            ASSERT_EQ(together.counters().newton_passes, alone.counters().newton_passes) << i;
            ASSERT_EQ(together.counters().factorings, alone.counters().factorings) << i;
        };
        bool halved = false;
        for (int i = 0; i < 600; ++i) {
            double u = (i < 300 ? 4.0 : 0.2) * std::sin(0.05 * i) * test::kInputScale;
            if (i % 200 == 100) u = 40.0 * test::kInputScale;  // a kick
            if (i == 350) u = std::numeric_limits<double>::quiet_NaN();
            const double key = 0.8 * u;
            if (i == 450) {
                audio.dc_operating_point();
                audio_alone.dc_operating_point();
            }
            const std::uint64_t calls = audio_alone.counters().newton_calls + sidechain_alone.counters().newton_calls;
            if (k.sidechain_first) {
                CompiledCircuit::step_together(sidechain, key, audio, u);
            } else {
                CompiledCircuit::step_together(audio, u, sidechain, key);
            }
            audio_alone.step(u);
            sidechain_alone.step(key);
            halved =
                halved || audio_alone.counters().newton_calls + sidechain_alone.counters().newton_calls > calls + 2;
            same(audio, audio_alone, AudioPathCircuit::kNodeCount, i);
            same(sidechain, sidechain_alone, SidechainCircuit::kNodeCount, i);
        }
        EXPECT_TRUE(halved) << k.audio_passes;  // the kicks need smaller steps
    }
}

TEST(CompiledCircuit, DcCapacitorsAreOpenAndGminHoldsFloatingNodes) {
    // node 2 hangs on node 1 by a capacitor only; 1e-12 A into it sees just the 1e-12 S gmin
    CompiledCircuit c = CompiledCircuit::compile(
        kFs, {E::source(1, 1000.0, false, 5.0), E::capacitor(1, 2, 1e-6), E::current_source(0, 2, 1e-12)}, 3, {});
    c.dc_operating_point();
    EXPECT_NEAR(c.node_voltage(1), 5.0, 1e-8);
    EXPECT_NEAR(c.node_voltage(2), 1.0, 1e-9);
}

TEST(CompiledCircuit, LargePassesAreDampedAndDiodesLimited) {
    // divider of 100 V input: a pass that would move 50 V moves 10 V
    CompiledCircuit divider =
        CompiledCircuit::compile(kFs, {E::source(1, 1000.0, true, 0.0), E::resistor(1, 0, 1000.0)}, 2, {});
    EXPECT_FALSE(CompiledCircuitTestAccess::newton(divider, 1.0, 100.0, 1, false));
    EXPECT_NEAR(divider.node_voltage(1), 10.0, 1e-9);
    // a whole step then takes five damped passes and one that confirms
    divider.step(100.0);
    EXPECT_NEAR(divider.node_voltage(1), 50.0, 1e-6);

    // LED-like exponential diode (V0 1.4638 V, Vs 0.0309 V) from 0 V fed with 5 V: the first
    // pass stops at threshold + margin = V0 - 5 Vs + 3 Vs
    CompiledCircuit led = CompiledCircuit::compile(
        kFs, {E::source(1, 1000.0, true, 0.0), E::exp_diode(1, 0, 0.001, 1.4638, 0.0309)}, 2, {});
    EXPECT_FALSE(CompiledCircuitTestAccess::newton(led, 1.0, 5.0, 1, false));
    EXPECT_NEAR(led.node_voltage(1), 1.4638 - 2.0 * 0.0309, 1e-12);

    // vacuum diode from 0 V: the allowed rise is 0.5 + |(-0.5) - 0| = 1 V
    CompiledCircuit vac =
        CompiledCircuit::compile(kFs, {E::source(1, 1000.0, true, 0.0), E::vacuum_diode(1, 0)}, 2, {});
    EXPECT_FALSE(CompiledCircuitTestAccess::newton(vac, 1.0, 5.0, 1, false));
    EXPECT_NEAR(vac.node_voltage(1), 1.0, 1e-12);
    // and the full solve meets the diode law: (5 - v) / 1k = I(v)
    EXPECT_TRUE(CompiledCircuitTestAccess::newton(vac, 1.0, 5.0, 60, false));
    const double v = vac.node_voltage(1);
    EXPECT_NEAR((5.0 - v) / 1000.0, vacuum_diode_current(v).current, 1e-9);
}

// central difference of f at x
double slope(const std::function<double(double)>& f, double x, double h) { return (f(x + h) - f(x - h)) / (2.0 * h); }

TEST(DeviceLaws, TriodeValuesAndDerivatives) {
    const TriodeParams set_a{22.12, 1.348, 697.9, 123.4, 1850};
    // values from an independent evaluation of the Koren formulas
    const TriodeCurrents t = KorenTriode::evaluate(set_a, 200.0, -2.0);
    EXPECT_NEAR(t.ip, 0.020148801485413655, 1e-15);
    // 1e-4 ln(1 + e^-11.5) to 40 digits (1 + e^u rounded first would give ...74285e-09)
    EXPECT_NEAR(t.ig, 1.0130042289579062e-09, 1e-22);
    EXPECT_NEAR(KorenTriode::evaluate(set_a, 200.0, 0.5).ig, 0.0001313261687518223, 1e-16);
    EXPECT_EQ(t.dig_dvpk, 0.0);

    struct Point {
        double vpk, vgk;
    };
    for (const Point p : {Point{200.0, -2.0}, Point{50.0, -0.5}, Point{300.0, 0.4}, Point{5.0, -8.0}}) {
        const TriodeCurrents c = KorenTriode::evaluate(set_a, p.vpk, p.vgk);
        const double dvpk = slope([&](double v) { return KorenTriode::evaluate(set_a, v, p.vgk).ip; }, p.vpk, 1e-4);
        const double dvgk = slope([&](double v) { return KorenTriode::evaluate(set_a, p.vpk, v).ip; }, p.vgk, 1e-5);
        const double dig = slope([&](double v) { return KorenTriode::evaluate(set_a, p.vpk, v).ig; }, p.vgk, 1e-5);
        EXPECT_NEAR(c.dip_dvpk, dvpk, 1e-6 * std::fabs(dvpk) + 1e-12);
        EXPECT_NEAR(c.dip_dvgk, dvgk, 1e-6 * std::fabs(dvgk) + 1e-12);
        EXPECT_NEAR(c.dig_dvgk, dig, 1e-6 * std::fabs(dig) + 1e-15);
    }
    // no plate current at or below zero plate voltage; grid current held above u = 40
    const TriodeCurrents off = KorenTriode::evaluate(set_a, -10.0, -1.0);
    EXPECT_EQ(off.ip, 0.0);
    EXPECT_EQ(off.dip_dvpk, 0.0);
    const TriodeCurrents held = KorenTriode::evaluate(set_a, 100.0, 9.0);
    EXPECT_DOUBLE_EQ(held.ig, 1e-4 * 40.0);
    EXPECT_EQ(held.dig_dvgk, 0.0);
}

TEST(DeviceLaws, DiodeLaws) {
    // vacuum diode at 0.2 V from an independent evaluation; its cap of about 3.2507 mA
    EXPECT_NEAR(vacuum_diode_current(0.2).current, 0.00047337769964581533, 1e-16);
    EXPECT_NEAR(vacuum_diode_current(10.0).current, 0.00325067245357569, 1e-15);
    EXPECT_EQ(vacuum_diode_current(10.0).conductance, 0.0);
    for (double v : {-1.0, -0.3, 0.0, 0.2, 1.5}) {
        const double d = slope([](double x) { return vacuum_diode_current(x).current; }, v, 1e-6);
        EXPECT_NEAR(vacuum_diode_current(v).conductance, d, 1e-6 * d + 1e-12);
    }
    // exponential diode: continuous value and slope at x = 8, linear above
    const double is = 0.001, v0 = 1.4638, vs = 0.0309;
    const double knee = v0 + 8.0 * vs;
    const DiodeCurrent below = exp_diode_current(is, v0, vs, std::nextafter(knee, 0.0));
    const DiodeCurrent at = exp_diode_current(is, v0, vs, knee);
    EXPECT_NEAR(below.current, at.current, 1e-12);
    EXPECT_NEAR(below.conductance, at.conductance, 1e-9);
    EXPECT_NEAR(at.current, is * 2980.9579870417283, 1e-12);
    EXPECT_NEAR(exp_diode_current(is, v0, vs, v0 + 10.0 * vs).current, is * 2980.9579870417283 * 3.0, 1e-12);
    EXPECT_NEAR(exp_diode_current(is, v0, vs, v0).current, is, 1e-18);
}

// Kirchhoff's current law at the main nodes of the DC state, with the device laws
TEST(CompressorCircuitsDc, AudioPathOperatingPoint) {
    using A = AudioPathCircuit;
    CompiledCircuit c = CompiledCircuit::compile(kFs, A::netlist(), A::kNodeCount, {A::kCellSlot});
    c.resistor_slots[A::kSeriesSlot] = 220000.0;
    c.resistor_slots[A::kCellSlot] = 85000.0;
    c.resistor_slots[A::kGainPotSlot] = 17602.8;
    ASSERT_TRUE(c.dc_operating_point());
    const auto v = [&c](std::uint32_t n) { return c.node_voltage(n); };
    const TriodeParams set_a{22.12, 1.348, 697.9, 123.4, 1850};
    const TriodeParams set_b{17.4539, 1.4698, 380.4583, 101.0653, 3914.6538};
    // both stages have their grids at 0 V in DC and settle identically
    struct Stage {
        std::uint32_t grid, plate, cathode, supply, follower;
    };
    for (const Stage s : {Stage{A::kInputNode, A::kPlate1Node, A::kCathode1Node, A::kSupply1Node, A::kFollower1Node},
                          Stage{A::kGrid2Node, A::kPlate2Node, A::kCathode2Node, A::kSupply2Node, A::kFollower2Node}}) {
        // sane values: grid at ground, cathode bias a few volts, plate well below the supply,
        // supply a few tens of volts below 400 V, follower a few volts above the plate
        EXPECT_NEAR(v(s.grid), 0.0, 1e-6);
        EXPECT_GT(v(s.cathode), 2.0);
        EXPECT_LT(v(s.cathode), 15.0);
        EXPECT_GT(v(s.plate), 150.0);
        EXPECT_LT(v(s.plate), 300.0);
        EXPECT_GT(v(s.supply), 340.0);
        EXPECT_LT(v(s.supply), 400.0);
        EXPECT_GT(v(s.follower), v(s.plate));
        EXPECT_LT(v(s.follower), v(s.plate) + 20.0);

        const TriodeCurrents amp = KorenTriode::evaluate(set_a, v(s.plate) - v(s.cathode), v(s.grid) - v(s.cathode));
        const TriodeCurrents cf = KorenTriode::evaluate(set_b, v(s.supply) - v(s.follower), v(s.plate) - v(s.follower));
        EXPECT_NEAR(v(s.cathode) / 1300.0, amp.ip + amp.ig, 1e-8);
        EXPECT_NEAR((v(s.supply) - v(s.plate)) / 22000.0, amp.ip + cf.ig, 1e-8);
        EXPECT_NEAR(v(s.follower) / 10000.0, cf.ip + cf.ig, 1e-8);
        EXPECT_NEAR((400.0 - v(s.supply)) / 1000.0, (v(s.supply) - v(s.plate)) / 22000.0 + cf.ip, 1e-8);
    }
    EXPECT_NEAR(v(A::kOutputNode), 0.0, 1e-6);  // the output is AC-coupled
}

TEST(CompressorCircuitsDc, SidechainOperatingPoint) {
    using S = SidechainCircuit;
    CompiledCircuit c = CompiledCircuit::compile(kFs, S::netlist(), S::kNodeCount, {});
    c.resistor_slots[S::kRatioPotSlot] = 1.0249e6;
    c.resistor_slots[S::kFixedResistorSlot] = 100000.0;
    c.resistor_slots[S::kThresholdUpperSlot] = 25000.0;
    c.resistor_slots[S::kThresholdLowerSlot] = 25000.0;
    c.resistor_slots[S::kDriveSeriesSlot] = 6520.0;
    c.resistor_slots[S::kDriveLedSlot] = 180.0;
    c.resistor_slots[S::kDriveShuntSlot] = 531.0;
    c.resistor_slots[S::kReleaseSlot] = 875836.0;
    c.capacitor_slots[S::kTimeCapacitorSlot] = 1e-7;
    c.capacitor_slots[S::kFixedCapacitorSlot] = 4.7e-7;
    ASSERT_TRUE(c.dc_operating_point());
    const auto v = [&c](std::uint32_t n) { return c.node_voltage(n); };
    const TriodeParams set_a{22.12, 1.348, 697.9, 123.4, 1850};
    // sane values: supply below 400 V, amplifier plate between ground and supply, reference
    // clamped near 10 V, threshold tap at half of it, control voltage at the reference, LED
    // anode near its 1.46 V knee
    EXPECT_GT(v(S::kSupplyNode), 300.0);
    EXPECT_LT(v(S::kSupplyNode), 400.0);
    EXPECT_GT(v(S::kPlateNode), 50.0);
    EXPECT_LT(v(S::kPlateNode), v(S::kSupplyNode));
    EXPECT_NEAR(v(S::kReferenceNode), 10.0, 0.2);
    EXPECT_NEAR(v(S::kThresholdTapNode), v(S::kReferenceNode) / 2.0, 0.05);
    EXPECT_NEAR(v(S::kControlNode), v(S::kReferenceNode), 0.05);
    EXPECT_GT(v(S::kLedAnodeNode), 1.3);
    EXPECT_LT(v(S::kLedAnodeNode), 1.6);
    EXPECT_NEAR(v(S::kKeyNode), 0.0, 1e-3);  // the key node rests at ground

    // KCL at the supply: source current = load + amplifier plate + reference + follower plate
    const double supply = v(S::kSupplyNode);
    const double follower = v(S::kFollowerNode);
    const TriodeCurrents t = KorenTriode::evaluate(set_a, supply - follower, v(S::kControlNode) - follower);
    EXPECT_NEAR((400.0 - supply) / 5000.0,
                0.004837 + (supply - v(S::kPlateNode)) / 100000.0 + (supply - v(S::kReferenceNode)) / 180000.0 + t.ip,
                1e-8);
    // the follower's cathode current feeds the LED drive network
    EXPECT_NEAR(t.ip + t.ig, (follower - v(S::kDriveNode)) / 6520.0, 1e-8);
    EXPECT_NEAR((v(S::kDriveNode) - v(S::kLedAnodeNode)) / 180.0,
                exp_diode_current(0.001, 1.4638, 0.0309, v(S::kLedAnodeNode)).current, 1e-8);
}

}  // namespace

// The planned solves must give the bits of the engine's own fixed-size solve, which takes over
// whenever a plan's checks fail: otherwise a render would depend on which of the two solved a
// block. Every block of both circuits over a quiet and a loud tone and a kick, each solved by
// the first plan that fits it and by the fixed-size solve.
namespace {

struct PlanComparison {
    CompiledCircuit* scratch = nullptr;
    std::size_t blocks = 0;
    std::size_t planned = 0;
    std::size_t differing = 0;
};

void compare_plan(void* context, const double* block, const double* rhs, std::size_t n) noexcept {
    auto* cmp = static_cast<PlanComparison*>(context);
    ++cmp->blocks;
    double fixed[SchurPlan::kMaxVariables] = {};
    if (!CompiledCircuitTestAccess::fixed_solve(*cmp->scratch, block, rhs, n, fixed)) return;
    for (const SchurPlan& plan : schur_plans()) {
        if (plan.variables != n) continue;
        double solution[SchurPlan::kMaxVariables] = {};
        if (!plan.solve(block, rhs, solution)) continue;
        ++cmp->planned;
        if (std::memcmp(solution, fixed, n * sizeof(double)) != 0) ++cmp->differing;
        break;
    }
}

}  // namespace

TEST(CompiledCircuit, PlannedSolvesGiveTheFixedSizeSolvesBits) {
    OptoCompressor c(test::settings_for(), kFs);
    c.set_feedback(true);
    CompiledCircuit audio_scratch = c.audio();
    CompiledCircuit side_scratch = c.sidechain();
    PlanComparison audio{&audio_scratch};
    PlanComparison side{&side_scratch};
    c.audio().observe_blocks(compare_plan, &audio);
    c.sidechain().observe_blocks(compare_plan, &side);
    std::size_t n = 0;
    for (const double level : {0.05, 1.0}) {
        for (std::size_t i = 0; i < 2400; ++i, ++n) {
            const double t = static_cast<double>(n) / kFs;
            c.process_sample(level * test::kInputScale * std::sin(2.0 * std::numbers::pi * 440.0 * t));
        }
    }
    for (std::size_t i = 0; i < 2400; ++i) {
        const double t = static_cast<double>(i) / kFs;
        c.process_sample(4.0 * test::kInputScale * std::exp(-t * 30.0) * std::sin(2.0 * std::numbers::pi * 55.0 * t));
    }
    c.audio().observe_blocks(nullptr, nullptr);
    c.sidechain().observe_blocks(nullptr, nullptr);
    for (const PlanComparison* cmp : {&audio, &side}) {
        EXPECT_GT(cmp->planned, cmp->blocks * 9 / 10);
        EXPECT_EQ(cmp->differing, 0u);
    }
}

TEST(CompiledCircuit, StraightLineCodeGivesTheGeneralCodesBits) {
    // a quiet and a loud tone and kicks, through the two circuits stepped together with their
    // straight-line stampings and substitutions and unrolled loops, and through copies with
    // the general code
    const OptoCompressor compressor(test::settings_for(8.0), kFs);
    CompiledCircuit audio = compressor.audio();
    CompiledCircuit sidechain = compressor.sidechain();
    // a circuit whose layout the generated stampings do not know: rebuild them with
    // kesmor-compressor-plans compressor/src/lib/schur_plans_generated.cpp
    ASSERT_TRUE(audio.fixed_stamping());
    ASSERT_TRUE(sidechain.fixed_stamping());
    CompiledCircuit::step_together(audio, 0.0, sidechain, 0.0);  // a transient factoring
    ASSERT_TRUE(audio.fixed_back_substitution());
    ASSERT_TRUE(sidechain.fixed_back_substitution());
    CompiledCircuit audio_general = audio;
    CompiledCircuit sidechain_general = sidechain;
    CompiledCircuitTestAccess::use_general_code(audio_general);
    CompiledCircuitTestAccess::use_general_code(sidechain_general);
    const auto same = [](const CompiledCircuit& fixed, const CompiledCircuit& general, std::uint32_t nodes, int i) {
        for (std::uint32_t n = 0; n < nodes; ++n) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(fixed.node_voltage(n)),
                      std::bit_cast<std::uint64_t>(general.node_voltage(n)))
                << "sample " << i << " node " << n;
        }
        ASSERT_EQ(fixed.counters().newton_passes, general.counters().newton_passes) << i;
    };
    for (int i = 0; i < 2400; ++i) {
        double u = (i < 1200 ? 0.05 : 2.0) * std::sin(0.06 * i) * test::kInputScale;
        if (i % 600 == 300) u = 40.0 * test::kInputScale;  // a kick
        CompiledCircuit::step_together(audio, u, sidechain, 0.8 * u);
        CompiledCircuit::step_together(audio_general, u, sidechain_general, 0.8 * u);
        same(audio, audio_general, AudioPathCircuit::kNodeCount, i);
        same(sidechain, sidechain_general, SidechainCircuit::kNodeCount, i);
        if (HasFatalFailure()) return;
    }
}

}  // namespace kesmor::compressor

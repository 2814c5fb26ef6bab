#include <gtest/gtest.h>

#include <cmath>

#include "kesmor/preamp/supply_feed.hpp"
#include "kesmor/preamp/transistor_stage.hpp"

namespace kesmor::preamp {
namespace {

constexpr float kRate = 96000.0f;

TransistorStage make_stage(std::uint8_t supply, double vcc = 13.0, double level = 0.7) {
    return TransistorStage(kRate, vcc, level, supply, false);
}

TEST(SupplyFeed, TotalResistanceIsTheSeriesResistorPlusTheSource) {
    for (const SupplyFeed& s : kSupplyFeeds) EXPECT_NEAR(s.total_resistance, s.series_resistance + 50.0, 1e-9);
    EXPECT_NEAR(kSupplyFeeds[3].series_resistance, 4250.0 / 3.0, 1e-12);
    EXPECT_NEAR(kSupplyFeeds[5].series_resistance, 6800.0 / 7.0, 1e-12);
    EXPECT_NEAR(kSupplyFeeds[6].series_resistance, 950.0 / 7.0, 1e-12);
}

TEST(TransistorStage, ElementListHasSeventeenElementsAndTheCollectorLoadOfTheLevel) {
    // 4.7 kOhm x level, floored at 100 ohm.
    EXPECT_DOUBLE_EQ(TransistorStage::collector_load(0.7), 3290.0);
    EXPECT_DOUBLE_EQ(TransistorStage::collector_load(0.0), 100.0);
    EXPECT_DOUBLE_EQ(TransistorStage::collector_load(0.01), 100.0);
    EXPECT_DOUBLE_EQ(TransistorStage::collector_load(3.0), 4700.0);

    for (const std::uint64_t mode : {0u, 1u, 7u}) {
        TransistorStage stage = make_stage(1);
        const mna::MnaCircuit c = stage.build_circuit(StageDrive{static_cast<StageDriveMode>(mode), 0.5, 0.2}, 1e-5);
        ASSERT_EQ(c.elements.size(), 17u);
        EXPECT_EQ(c.node_count, 6u);
        const mna::MnaElement& load = c.elements[10];
        ASSERT_EQ(load.kind, mna::MnaElementKind::conductance);
        EXPECT_DOUBLE_EQ(load.conductance.conductance, 1.0 / 3290.0);
        const mna::MnaElement& capsule = c.elements[5];
        if (mode == 1) {
            // Source resistance floored at 1 ohm; the source current is value x G_s.
            ASSERT_EQ(capsule.kind, mna::MnaElementKind::current_source);
            EXPECT_DOUBLE_EQ(capsule.current_source.current, 0.5);
            EXPECT_DOUBLE_EQ(c.elements[4].conductance.conductance, 1.0);
        } else {
            // Mode 0 (and any unknown mode): the capsule resistance, floored at 1 ohm.
            ASSERT_EQ(capsule.kind, mna::MnaElementKind::conductance);
            EXPECT_DOUBLE_EQ(capsule.conductance.conductance, 1.0);
            EXPECT_DOUBLE_EQ(c.elements[4].conductance.conductance, 1.0 / 463.0);
        }
    }
}

// DC operating point of the amplifier with the capacitors open, worked out independently:
// Ib = Ic / betaF flows through the 82 kOhm resistor, Ve = 560 (Ic + Ib), Vbe = Vt ln(Ic / Is),
// Vc = Vb + 82k Ib, V5 = Vc + Rc (Ic + Ib), and the rail resistor carries (13 - V5) / 560 = Ic + Ib.
// Bisection on Ic. The solver's 1e-9 S leaks shift these by well under a millivolt.
struct AmplifierPoint {
    double base, collector, rail, emitter;
};

AmplifierPoint amplifier_dc_point(double level) {
    const double is = 3.5e-14, beta = 300.0, vt = 0.02585, rc = TransistorStage::collector_load(level);
    AmplifierPoint p{};
    double lo = 1e-9, hi = 13.0 / 560.0;
    for (int i = 0; i < 200; ++i) {
        const double ic = 0.5 * (lo + hi);
        const double ib = ic / beta;
        p.emitter = 560.0 * (ic + ib);
        p.base = p.emitter + vt * std::log(ic / is);
        p.collector = p.base + 82000.0 * ib;
        p.rail = p.collector + rc * (ic + ib);
        const double residual = (13.0 - p.rail) / 560.0 - (ic + ib);
        (residual > 0.0 ? lo : hi) = ic;
    }
    return p;
}

TEST(TransistorStage, SettlesAtTheDcOperatingPoint) {
    const AmplifierPoint amp = amplifier_dc_point(0.7);
    for (std::uint8_t supply = 0; supply < kSupplyCount; ++supply) {
        const SupplyFeed& s = kSupplyFeeds[supply];
        const double r = 150.0;  // capsule resistance (ohm)
        TransistorStage stage = make_stage(supply);
        stage.settle(StageDrive{StageDriveMode::resistance, r, 0.0});
        // Supply divider: V behind 50 ohm, the series resistor and the capsule (the solver's
        // 1e-9 S leaks pull it down by a few microvolts).
        EXPECT_NEAR(stage.node_voltage(1), s.voltage * (s.series_resistance + r) / (s.total_resistance + r), 1e-5);
        EXPECT_NEAR(stage.node_voltage(2), s.voltage * r / (s.total_resistance + r), 1e-5);
        EXPECT_NEAR(stage.node_voltage(3), amp.base, 1e-3);
        EXPECT_NEAR(stage.node_voltage(4), amp.collector, 1e-3);
        EXPECT_NEAR(stage.node_voltage(5), amp.rail, 1e-3);
        EXPECT_NEAR(stage.node_voltage(6), amp.emitter, 1e-3);

        // A further step with the same drive changes the node voltages only slightly.
        const TransistorStage::Solution before = stage.committed_solution();
        ASSERT_TRUE(stage.solve(StageDrive{StageDriveMode::resistance, r, 0.0}, stage.time_step(), 0));
        for (std::size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(stage.committed_solution()[i], before[i], 1e-6);
    }
}

TEST(TransistorStage, VoltageSourceDriveKeepsTheSupplyApartFromTheAmplifier) {
    const AmplifierPoint amp = amplifier_dc_point(0.7);
    TransistorStage low = make_stage(0);
    TransistorStage high = make_stage(4);
    low.settle(StageDrive{StageDriveMode::voltage_source, 0.0, 200.0});
    high.settle(StageDrive{StageDriveMode::voltage_source, 0.0, 200.0});
    // Node 1 settles at V through 50 ohm with the capacitor (less 50 ohm x the 1e-9 S leak's
    // current); node 2 at the source's 0 V.
    EXPECT_NEAR(low.node_voltage(1), 5.1, 1e-5);
    EXPECT_NEAR(high.node_voltage(1), 60.0, 1e-5);
    EXPECT_NEAR(low.node_voltage(2), 0.0, 1e-9);
    for (std::size_t node = 3; node <= 6; ++node) EXPECT_NEAR(low.node_voltage(node), high.node_voltage(node), 1e-9);
    EXPECT_NEAR(low.node_voltage(4), amp.collector, 1e-3);
}

TEST(TransistorStage, FailedStepAtTheDeepestHalvingChangesNothing) {
    TransistorStage stage = make_stage(1);
    stage.settle(StageDrive{StageDriveMode::resistance, 150.0, 0.0});
    const TransistorStage::Solution before = stage.committed_solution();
    // A capsule resistance that is not a number poisons every Newton run, at every step size.
    const StageDrive broken{StageDriveMode::resistance, std::nan(""), 0.0};
    EXPECT_FALSE(stage.solve(broken, stage.time_step(), 4));
    EXPECT_EQ(stage.committed_solution(), before);
    EXPECT_FALSE(stage.solve(broken, stage.time_step(), 0));
    EXPECT_EQ(stage.committed_solution(), before);
    // The capacitor states were kept too: the next good step continues from the settled point.
    ASSERT_TRUE(stage.solve(StageDrive{StageDriveMode::resistance, 150.0, 0.0}, stage.time_step(), 0));
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(stage.committed_solution()[i], before[i], 1e-6);
}

// A 100 V rail switched on from rest: the rail node has to jump by tens of volts, beyond what the
// solver's limited steps reach, unless the step is short enough for the rail capacitor to hold it.
TEST(TransistorStage, FailedStepIsRetriedAsTwoHalfSteps) {
    const StageDrive drive{StageDriveMode::resistance, 150.0, 0.0};
    const double h = 1e-3;
    TransistorStage unsplit = make_stage(1, 100.0);
    EXPECT_FALSE(unsplit.solve(drive, h, 4));
    EXPECT_EQ(unsplit.committed_solution(), TransistorStage::Solution{});

    TransistorStage split = make_stage(1, 100.0);
    ASSERT_TRUE(split.solve(drive, h, 0));
    // Once the whole step failed, the stage took two half steps at depth 1, one after the other.
    TransistorStage halves = make_stage(1, 100.0);
    ASSERT_TRUE(halves.solve(drive, h / 2, 1));
    ASSERT_TRUE(halves.solve(drive, h / 2, 1));
    EXPECT_EQ(split.committed_solution(), halves.committed_solution());
    EXPECT_GT(split.node_voltage(5), 20.0);
}

}  // namespace
}  // namespace kesmor::preamp

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "kesmor/mna/mna_solver.hpp"
#include "kesmor/testing/alloc_counter.hpp"

namespace kesmor::mna {
namespace {

using E = MnaElement;

MnaCircuit circuit_of(const std::vector<MnaElement>& elements, std::uint64_t nodes) {
    return MnaCircuit{std::span<const MnaElement>(elements.data(), elements.size()), nodes};
}

// Node 1 held by a current source I into a conductance G to ground: the answer is I / (G + leak).
std::vector<MnaElement> norton_source(double g, double i) {
    return {E::make_conductance(1, 0, g), E::make_current_source(1, 0, i)};
}

TEST(MnaSolver, LinearNodeStartedWithinOneVoltLandsAtOnceAndConvergesOnTheSecondIteration) {
    const auto elements = norton_source(1e-3, 1e-3);
    const MnaCircuit c = circuit_of(elements, 1);
    const double expected = 1e-3 / (1e-3 + kLeakConductance);  // closed form of the divider

    MnaSolver solver(1);
    std::array<double, 1> x{0.5};
    EXPECT_EQ(solver.newton(c, x, 1, kFirstStepLimit).status, NewtonStatus::not_converged);
    EXPECT_NEAR(x[0], expected, 1e-12);  // the first step lands on the answer

    x = {0.5};
    const NewtonOutcome o = solver.newton(c, x, 2, kFirstStepLimit);
    EXPECT_EQ(o.status, NewtonStatus::converged);
    EXPECT_EQ(o.passes, 2u);  // the iterations the accuracy guards compare
    EXPECT_NEAR(x[0], expected, 1e-12);
}

TEST(MnaSolver, StepsFurtherFromTheAnswerAreCutToTheStepLimit) {
    const auto elements = norton_source(1e-3, 5e-3);  // answer 4.999995 V
    const MnaCircuit c = circuit_of(elements, 1);
    const double expected = 5e-3 / (1e-3 + kLeakConductance);
    MnaSolver solver(1);

    // Four steps of exactly 1 V, then the remaining 0.999995 V, then a zero step.
    for (std::uint64_t cap = 1; cap <= 4; ++cap) {
        std::array<double, 1> x{0.0};
        EXPECT_EQ(solver.newton(c, x, cap, kFirstStepLimit).status, NewtonStatus::not_converged);
        EXPECT_EQ(x[0], static_cast<double>(cap));
    }
    std::array<double, 1> x{0.0};
    EXPECT_EQ(solver.newton(c, x, 5, kFirstStepLimit).status, NewtonStatus::not_converged);
    x = {0.0};
    EXPECT_EQ(solver.newton(c, x, 6, kFirstStepLimit).status, NewtonStatus::converged);
    EXPECT_NEAR(x[0], expected, 1e-12);

    // The same with the retry's 0.08 V limit: 0.08 V per iteration.
    x = {0.0};
    EXPECT_EQ(solver.newton(c, x, 10, kRetryStepLimit).status, NewtonStatus::not_converged);
    EXPECT_NEAR(x[0], 0.8, 1e-12);
}

TEST(MnaSolver, UntouchedNodeSolvesToZeroThroughItsLeak) {
    const auto elements = norton_source(1e-3, 2e-3);
    MnaSolver solver(2);
    const std::array<double, 2> previous{1.5, 0.3};
    std::array<double, 2> out{};
    const Result<void> r = solver.solve(circuit_of(elements, 2), previous, 60, out);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_NEAR(out[0], 2e-3 / (1e-3 + kLeakConductance), 1e-12);
    EXPECT_NEAR(out[1], 0.0, 1e-12);
    EXPECT_EQ(previous[0], 1.5);  // the previous solution is never changed
    EXPECT_EQ(previous[1], 0.3);
}

TEST(MnaSolver, CircuitWithOnlyGroundSucceedsAtOnce) {
    MnaSolver solver(0);
    const std::vector<MnaElement> none;
    std::array<double, 0> previous{};
    std::array<double, 0> out{};
    EXPECT_TRUE(solver.solve(circuit_of(none, 0), previous, 60, out).ok());
}

TEST(MnaSolver, RunThatMissesTheCapIsRetriedWithSmallStepsAndSucceeds) {
    // 5 V away needs 5 iterations with 1 V steps: cap 2 fails, the retry with 0.08 V steps succeeds.
    // Its steps stay at the limit, so from the tenth iteration the damping shrinks to its floor of
    // 0.05 and the run approaches the answer geometrically; it stops when a step falls below 1e-7 V,
    // i.e. within 1e-7 / 0.05 = 2e-6 V of the answer.
    const auto elements = norton_source(1e-3, 5e-3);
    MnaSolver solver(1);
    const std::array<double, 1> previous{0.0};
    std::array<double, 1> out{};
    const Result<void> r = solver.solve(circuit_of(elements, 1), previous, 2, out);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_NEAR(out[0], 5e-3 / (1e-3 + kLeakConductance), 2e-6);
}

TEST(MnaSolver, NoConvergenceAfterBothAttemptsFails) {
    // 100 V away: 800 steps of 0.08 V reach only 64 V.
    const auto elements = norton_source(1e-3, 0.1);
    MnaSolver solver(1);
    const std::array<double, 1> previous{0.0};
    std::array<double, 1> out{};
    const Result<void> r = solver.solve(circuit_of(elements, 1), previous, 60, out);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "NR nekonvergovala");

    // Nothing of the failure stays behind: the next solve starts afresh.
    const std::array<double, 1> near{99.9};
    EXPECT_TRUE(solver.solve(circuit_of(elements, 1), near, 60, out).ok());
    EXPECT_NEAR(out[0], 0.1 / (1e-3 + kLeakConductance), 1e-9);
}

TEST(MnaSolver, SingularMatrixNamesItsColumn) {
    // A conductance of -1e-9 S to ground cancels the leak of its node: a zero pivot.
    struct Case {
        std::vector<MnaElement> elements;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{E::make_conductance(1, 0, -kLeakConductance), E::make_conductance(2, 0, 1e-3)},
         "singulárna matica v stĺpci 0"},
        {{E::make_conductance(1, 0, 1e-3), E::make_conductance(2, 0, -kLeakConductance)},
         "singulárna matica v stĺpci 1"},
    };
    for (const Case& c : cases) {
        MnaSolver solver(2);
        const std::array<double, 2> previous{0.0, 0.0};
        std::array<double, 2> out{};
        const Result<void> r = solver.solve(circuit_of(c.elements, 2), previous, 60, out);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.message);

        std::array<double, 2> x{0.0, 0.0};
        const NewtonOutcome o = solver.newton(circuit_of(c.elements, 2), x, 60, kFirstStepLimit);
        EXPECT_EQ(o.status, NewtonStatus::singular);
    }
}

// A diode-connected transistor (collector and base on node 1, emitter on ground) fed the current
// I: I = Is (j(u) - 1) (1 + 1/betaF), so j(u) = 1 + I / (Is (1 + 1/betaF)); u = ln j below the
// limit, u = 39 + j / e^40 above it. The PNP version mirrors every voltage.
TEST(MnaSolver, DiodeConnectedTransistorFollowsTheJunctionLawAndItsLinearContinuation) {
    const double is = 1e-14;
    const double beta_f = 100.0;
    const double beta_r = 5.0;
    for (const double current : {1e-3, 1e6}) {
        for (const bool npn : {true, false}) {
            const double sign = npn ? 1.0 : -1.0;
            const std::vector<MnaElement> elements = {
                E::make_bjt(npn, 1, 1, 0, is, beta_f, beta_r),
                E::make_current_source(1, 0, sign * current),
            };
            const double j = 1.0 + current / (is * (1.0 + 1.0 / beta_f));
            const double u = j <= std::exp(40.0) ? std::log(j) : 39.0 + j / std::exp(40.0);
            // The leak's 1e-9 S is negligible here; the damping that shrinks while the steps sit
            // at their 1 V limit leaves the run within about 1e-6 V of the answer.
            const double expected = sign * u * kThermalVoltage;

            MnaSolver solver(1);
            const std::array<double, 1> previous{0.0};
            std::array<double, 1> out{};
            const Result<void> r = solver.solve(circuit_of(elements, 1), previous, 60, out);
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_TRUE(std::isfinite(out[0]));
            EXPECT_NEAR(out[0], expected, 1e-6) << current << " A, npn " << npn;
        }
    }
}

// The junction's slope beyond the limit is a constant typed in as a number: it is e^40.
TEST(MnaSolver, JunctionSlopeBeyondTheLimitIsEToTheForty) {
    EXPECT_EQ(detail::kJunctionAtLimit, std::exp(kJunctionExponentLimit));
    const detail::Junction j = detail::junction(kJunctionExponentLimit + 2.0);
    EXPECT_EQ(j.slope, std::exp(40.0));
    EXPECT_EQ(j.value, std::exp(40.0) * 3.0);
}

// Common emitter: 10 uA into the base, collector at 10 V behind 1 kOhm. In the forward-active
// region Ic = betaF * Ib (plus terms of order Is), so the collector sits at 10 - 1000 * 1 mA = 9 V.
// Started 10 mV off, the Newton run converges within a few iterations, as it does only with the
// exact Jacobian.
TEST(MnaSolver, CommonEmitterTransistorHasItsForwardGain) {
    for (const bool npn : {true, false}) {
        const double sign = npn ? 1.0 : -1.0;
        const std::vector<MnaElement> elements = {
            E::make_current_source(1, 0, sign * 10e-6),  // into the base (node 1)
            E::make_conductance(2, 0, 1e-3),             // collector load (node 2) ...
            E::make_current_source(2, 0, sign * 10e-3),  // ... to 10 V in Norton form
            E::make_bjt(npn, 2, 1, 0, 1e-14, 100.0, 5.0),
        };
        MnaSolver solver(2);
        const std::array<double, 2> previous{0.0, 0.0};
        std::array<double, 2> out{};
        const Result<void> r = solver.solve(circuit_of(elements, 2), previous, 60, out);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_NEAR(out[1], sign * 9.0, 1e-4);
        // Base-emitter voltage of a junction carrying Ib * (betaF + 1) in total.
        const double vbe = kThermalVoltage * std::log(1.0 + 10e-6 * 100.0 / 1e-14);
        EXPECT_NEAR(out[0], sign * vbe, 1e-5);

        std::array<double, 2> x{out[0] + sign * 0.01, out[1] - sign * 0.01};
        EXPECT_EQ(solver.newton(circuit_of(elements, 2), x, 6, kFirstStepLimit).status, NewtonStatus::converged);
    }
}

TEST(MnaSolver, SuccessfulSolveAllocatesNothing) {
    const std::vector<MnaElement> elements = {
        E::make_current_source(1, 0, 10e-6),
        E::make_conductance(2, 0, 1e-3),
        E::make_current_source(2, 0, 10e-3),
        E::make_bjt(true, 2, 1, 0, 1e-14, 100.0, 5.0),
    };
    MnaSolver solver(2);
    std::array<double, 2> state{0.0, 0.0};
    std::array<double, 2> out{};
    testing::AllocationCounter counter;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(solver.solve(circuit_of(elements, 2), state, 60, out).ok());
        state = out;
    }
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
}  // namespace kesmor::mna

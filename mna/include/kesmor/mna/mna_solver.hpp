#pragma once
// Newton-Raphson solver of the nodal equations of a small nonlinear circuit. The solution holds
// node voltages only (node k is entry k - 1; ground has no entry). Dense Gaussian elimination with
// partial pivoting: the circuits are tiny (the preamp's stage has 6 nodes).
//
// A solver belongs to one circuit object and the one thread that runs it. Its matrix and vector
// are allocated at construction; a successful solve allocates nothing (only a failure builds its
// message).

#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

#include "kesmor/common/result.hpp"
#include "kesmor/mna/mna_constants.hpp"
#include "kesmor/mna/mna_element.hpp"
#include "kesmor/mna/mna_newton.hpp"
#include "kesmor/mna/mna_outcome.hpp"

namespace kesmor::mna {

class MnaSolver {
public:
    // A solver for circuits of `node_count` nodes besides ground, all storage zeroed.
    explicit MnaSolver(std::uint64_t node_count);

    std::uint64_t node_count() const noexcept { return n_; }

    // Solves `circuit` starting from `previous` (never changed) and writes the converged node
    // voltages into `solution`. A run that does not converge within `iteration_cap` is repeated
    // from `previous` with small steps and up to 800 iterations. On failure the contents of
    // `solution` are unspecified. Both spans hold node_count() values.
    Result<void> solve(const MnaCircuit& circuit, std::span<const double> previous, std::uint64_t iteration_cap,
                       std::span<double> solution);

    // One Newton run from `x`, updating it in place, with every node's step clamped to
    // +-step_limit volts.
    NewtonOutcome newton(const MnaCircuit& circuit, std::span<double> x, std::uint64_t iteration_cap,
                         double step_limit) noexcept;

    // solve() for a caller whose circuit has a fixed topology of kNodes nodes (== node_count()):
    // `stamp(x, jac, f)` builds the Jacobian (row-major) and the residual at x from zero for the
    // circuit of the caller's element list, typically with the parts that do not depend on x
    // computed once per solve, and may bring its own linear solve planned for the circuit's
    // structure (detail::PlannedElimination). The numbers are those of solve() on that list to
    // within rounding (exactly those when the stamper repeats the list's additions in order and has
    // no linear solve of its own). Reports success or failure only (no message, nothing allocated).
    template <std::uint64_t kNodes, class Stamper>
    bool solve_stamped(const Stamper& stamp, std::span<const double> previous, std::uint64_t iteration_cap,
                       std::span<double> solution) noexcept {
        static_assert(kNodes > 0);
        assert(kNodes == n_ && previous.size() == n_ && solution.size() == n_);
        const NewtonOutcome o = detail::solve_with_retry<kNodes>(
            stamp, previous.data(), solution.data(), jacobian_.data(), rhs_.data(), kNodes, iteration_cap, tolerance_);
        last_passes_ = o.passes;
        return o.status == NewtonStatus::converged;
    }

    // Newton iterations of the last solve() or solve_stamped(), both attempts together.
    std::uint64_t last_passes() const noexcept { return last_passes_; }

private:
    std::uint64_t n_;
    std::vector<double> jacobian_;  // n x n, row-major
    std::vector<double> rhs_;       // residual, then -F, then the Newton step
    double tolerance_ = kConvergenceTolerance;
    std::uint64_t last_passes_ = 0;
};

}  // namespace kesmor::mna

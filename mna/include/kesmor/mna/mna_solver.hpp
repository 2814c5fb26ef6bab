#pragma once
// Newton-Raphson solver of the nodal equations of a small nonlinear circuit. The solution holds
// node voltages only (node k is entry k - 1; ground has no entry). Dense Gaussian elimination with
// partial pivoting: the circuits are tiny (the preamp's stage has 6 nodes).
//
// A solver belongs to one circuit object and the one thread that runs it. Its matrix and vector
// are allocated at construction; a successful solve allocates nothing (only a failure builds its
// message).

#include <cstdint>
#include <span>
#include <vector>

#include "kesmor/common/result.hpp"
#include "kesmor/mna/mna_element.hpp"

namespace kesmor::mna {

inline constexpr double kLeakConductance = 1e-9;       // S, from every node to ground
inline constexpr double kThermalVoltage = 0.02585;     // V, of the BJT junctions
inline constexpr double kJunctionExponentLimit = 40.0; // in units of Vt; linear beyond
inline constexpr double kMinPivot = 1e-18;             // smallest usable pivot magnitude
inline constexpr double kConvergenceTolerance = 1e-7;  // V, on the largest applied step
inline constexpr double kFirstStepLimit = 1.0;         // V per node and iteration, first attempt
inline constexpr double kRetryStepLimit = 0.08;        // V per node and iteration, second attempt
inline constexpr std::uint64_t kRetryIterationCap = 800;

enum class NewtonStatus : std::uint8_t {
    converged,
    not_converged,
    singular,
};

// Outcome of one Newton run; `column` (counted from 0) is meaningful for `singular` only.
struct NewtonOutcome {
    NewtonStatus status;
    std::uint64_t column = 0;
};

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

private:
    std::uint64_t n_;
    std::vector<double> jacobian_;  // n x n, row-major
    std::vector<double> rhs_;       // residual, then -F, then the Newton step
    double tolerance_ = kConvergenceTolerance;
};

}  // namespace kesmor::mna

#pragma once
// The solver's Newton run, written once for any stamping: the element-list stamping of
// MnaSolver::solve, and fixed-topology stampers of callers whose circuit is always the same list
// (MnaSolver::solve_stamped). A stamper builds J and F at x from zero for the circuit of its
// element list; one that makes exactly the list's additions in the same order gives the same
// numbers, one that arranges the arithmetic otherwise the same to within rounding. Internal to the
// solver and such callers.

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

#include "kesmor/mna/mna_constants.hpp"
#include "kesmor/mna/mna_outcome.hpp"

namespace kesmor::mna::detail {

// Junction law of the BJT: exp(u) up to the limit, continued as its tangent beyond it, so that
// large forward voltages give large but finite currents and slopes.
struct Junction {
    double value;  // j(u)
    double slope;  // j'(u)
};

// e^40 rounded to the nearest double (235385266837019985.4...; std::exp(40.0) gives the same
// value), a constant so that nothing is initialised on the audio thread.
inline constexpr double kJunctionAtLimit = 0x1.a220d397972ebp+57;

[[gnu::noinline]] inline Junction junction_beyond_limit(double u) noexcept {
    return {kJunctionAtLimit * (u - (kJunctionExponentLimit - 1.0)), kJunctionAtLimit};
}

inline Junction junction(double u) noexcept {
    if (u <= kJunctionExponentLimit) [[likely]] {
        const double e = std::exp(u);
        return {e, e};
    }
    return junction_beyond_limit(u);
}

// The Newton run is compiled for the small node counts with the count fixed (so that the dense
// loops unroll), and once with the count read at run time. Every instance performs the same
// operations in the same order.
template <std::uint64_t kFixed>
struct Size {
    static std::uint64_t of(std::uint64_t n) noexcept { return kFixed == 0 ? n : kFixed; }
};

// Gaussian elimination with partial pivoting for a node count fixed at compile time: column K,
// then the next, then the back substitution from row K down; every loop has a constant trip count
// and unrolls completely. The same operations on the same entries as the run-time version below,
// except for work on entries that are never read again: at column K, the entries left of K of the
// two swapped rows are not exchanged, and the entries of column K below the pivot are not updated
// (the next columns, the pivot search and the back substitution read neither).
template <std::uint64_t N, std::uint64_t K>
inline bool eliminate_fixed(double* __restrict jac, double* __restrict b, std::uint64_t& singular_column) noexcept {
    if constexpr (K < N) {
        // The lowest row wins a tie.
        std::uint64_t pivot = K;
        double best = std::fabs(jac[K * N + K]);
#pragma GCC unroll 16
        for (std::uint64_t i = K + 1; i < N; ++i) {
            const double a = std::fabs(jac[i * N + K]);
            if (a > best) {
                best = a;
                pivot = i;
            }
        }
        if (best < kMinPivot) {
            singular_column = K;
            return false;
        }
        if (pivot != K) {
#pragma GCC unroll 16
            for (std::uint64_t j = K; j < N; ++j) std::swap(jac[K * N + j], jac[pivot * N + j]);
            std::swap(b[K], b[pivot]);
        }
        const double diag = jac[K * N + K];
        // A row whose entry is zero has the factor zero and is skipped, so its division is left
        // out too; only a pivot that is not a number makes that factor NaN (and the row is used).
        const bool diag_is_number = !std::isnan(diag);
#pragma GCC unroll 16
        for (std::uint64_t i = K + 1; i < N; ++i) {
            const double lead = jac[i * N + K];
            if (lead == 0.0 && diag_is_number) continue;
            const double factor = lead / diag;
            if (factor == 0.0) continue;
#pragma GCC unroll 16
            for (std::uint64_t j = K + 1; j < N; ++j) jac[i * N + j] -= factor * jac[K * N + j];
            b[i] -= factor * b[K];
        }
        return eliminate_fixed<N, K + 1>(jac, b, singular_column);
    } else {
        return true;
    }
}

template <std::uint64_t N, std::uint64_t K>
inline void back_substitute_fixed(const double* __restrict jac, double* __restrict b) noexcept {
    double sum = 0.0;
#pragma GCC unroll 16
    for (std::uint64_t j = K + 1; j < N; ++j) sum += jac[K * N + j] * b[j];
    b[K] = (b[K] - sum) / jac[K * N + K];
    if constexpr (K > 0) back_substitute_fixed<N, K - 1>(jac, b);
}

// Solves J dx = b in place by Gaussian elimination with partial pivoting; dx replaces b.
// Returns false with the column when a pivot is below the smallest usable magnitude.
template <std::uint64_t kFixed>
bool eliminate(double* __restrict jac, double* __restrict b, std::uint64_t n_runtime,
               std::uint64_t& singular_column) noexcept {
    if constexpr (kFixed > 0) {
        if (!eliminate_fixed<kFixed, 0>(jac, b, singular_column)) return false;
        back_substitute_fixed<kFixed, kFixed - 1>(jac, b);
        return true;
    }
    const std::uint64_t n = n_runtime;
    for (std::uint64_t k = 0; k < n; ++k) {
        // The lowest row wins a tie.
        std::uint64_t pivot = k;
        double best = std::fabs(jac[k * n + k]);
        for (std::uint64_t i = k + 1; i < n; ++i) {
            const double a = std::fabs(jac[i * n + k]);
            if (a > best) {
                best = a;
                pivot = i;
            }
        }
        if (best < kMinPivot) {
            singular_column = k;
            return false;
        }
        if (pivot != k) {
            for (std::uint64_t j = 0; j < n; ++j) std::swap(jac[k * n + j], jac[pivot * n + j]);
            std::swap(b[k], b[pivot]);
        }
        const double diag = jac[k * n + k];
        for (std::uint64_t i = k + 1; i < n; ++i) {
            const double factor = jac[i * n + k] / diag;
            if (factor == 0.0) continue;
            for (std::uint64_t j = k; j < n; ++j) jac[i * n + j] -= factor * jac[k * n + j];
            b[i] -= factor * b[k];
        }
    }

    for (std::uint64_t k = n; k-- > 0;) {
        double sum = 0.0;
        for (std::uint64_t j = k + 1; j < n; ++j) sum += jac[k * n + j] * b[j];
        b[k] = (b[k] - sum) / jac[k * n + k];
    }
    return true;
}

// A stamper that knows its circuit's structure may bring its own linear solve,
// `stamp.eliminate(jac, b, singular_column)`: the elimination above, with the same pivot rule and
// the same singular columns, but with the work planned for that structure.
template <class Stamper>
concept PlannedElimination = requires(const Stamper& s, double* jac, double* b, std::uint64_t& column) {
    { s.eliminate(jac, b, column) } -> std::same_as<bool>;
};

// A stamper of a fixed node count may go one step further and bring the whole Newton system,
// `stamp.newton_step(x, dx, singular_column)`: dx = the solution of J dx = -F at x, with J and F as
// its stamping builds them and the linear solve with the same pivot rule and the same singular
// columns, in one piece, so that the entries pass from the stamping to the elimination in
// registers rather than through the matrix.
template <class Stamper>
concept FusedNewtonStep = requires(const Stamper& s, const double* x, double* dx, std::uint64_t& column) {
    { s.newton_step(x, dx, column) } -> std::same_as<bool>;
};

// One Newton run from x, updated in place. `stamp(x, jac, f)` builds J (n x n, row-major) and F at x
// (or, for a FusedNewtonStep stamper, `stamp.newton_step` gives the step itself).
template <std::uint64_t kFixed, class Stamper>
NewtonOutcome newton_run(const Stamper& stamp, double* __restrict x, double* __restrict jac, double* __restrict rhs,
                         std::uint64_t n_runtime, std::uint64_t iteration_cap, double step_limit,
                         double tolerance) noexcept {
    const std::uint64_t n = Size<kFixed>::of(n_runtime);
    double damping = kInitialDamping;
    double previous_largest = std::numeric_limits<double>::infinity();
    constexpr bool kFused = FusedNewtonStep<Stamper>;
    static_assert(!kFused || kFixed > 0);
    double fused_step[kFused ? kFixed : 1];
    double* const dx = kFused ? fused_step : rhs;
    for (std::uint64_t iteration = 0; iteration < iteration_cap; ++iteration) {
        std::uint64_t column = 0;
        bool solved;
        if constexpr (kFused) {
            static_cast<void>(jac);  // the fused step keeps its entries to itself
            solved = stamp.newton_step(x, dx, column);
        } else {
            stamp(x, jac, rhs);
            for (std::uint64_t i = 0; i < n; ++i) rhs[i] = -rhs[i];  // the system is J dx = -F
            if constexpr (PlannedElimination<Stamper>) {
                solved = stamp.eliminate(jac, rhs, column);
            } else {
                solved = eliminate<kFixed>(jac, rhs, n, column);
            }
        }
        if (!solved) return {NewtonStatus::singular, column, iteration + 1};

        double largest = 0.0;
        bool not_a_number = false;
#pragma GCC unroll 8
        for (std::uint64_t i = 0; i < n; ++i) {
            double step = damping * dx[i];
            if (step < -step_limit) {
                step = -step_limit;
            } else if (step > step_limit) {
                step = step_limit;
            }
            x[i] += step;
            const double magnitude = std::fabs(step);
            if (std::isnan(magnitude)) not_a_number = true;
            largest = std::max(largest, magnitude);
        }
        // A NaN iterate stays NaN in every later iteration: it can never converge, so the run
        // ends as not converged without spending the rest of the cap on it.
        if (not_a_number) return {NewtonStatus::not_converged, 0, iteration + 1};
        if (largest < tolerance) return {NewtonStatus::converged, 0, iteration + 1};

        if (iteration >= kIterationsBeforeShrinking && largest > kStalledStepRatio * previous_largest) {
            damping = std::max(kDampingShrinkFactor * damping, kMinDamping);
        } else if (largest < kFastStepRatio * previous_largest) {
            damping = std::min(kDampingGrowthFactor * damping, kMaxDamping);
        }
        previous_largest = largest;
    }
    return {NewtonStatus::not_converged, 0, iteration_cap};
}

// Solve with retry, from `previous` into `solution` (n values each, n = kFixed or n_runtime).
template <std::uint64_t kFixed, class Stamper>
NewtonOutcome solve_with_retry(const Stamper& stamp, const double* previous, double* solution, double* jac, double* rhs,
                               std::uint64_t n_runtime, std::uint64_t iteration_cap, double tolerance) noexcept {
    const std::uint64_t n = Size<kFixed>::of(n_runtime);
    // (Unrolled: for the small fixed sizes a call of the library's copy costs more than the copy.)
    const auto start_from_previous = [&] {
#pragma GCC unroll 8
        for (std::uint64_t i = 0; i < n; ++i) solution[i] = previous[i];
    };
    start_from_previous();
    NewtonOutcome outcome = newton_run<kFixed>(stamp, solution, jac, rhs, n, iteration_cap, kFirstStepLimit, tolerance);
    if (outcome.status != NewtonStatus::not_converged) return outcome;
    // Second attempt from the same start, with small steps and a long cap.
    start_from_previous();
    NewtonOutcome retry =
        newton_run<kFixed>(stamp, solution, jac, rhs, n, kRetryIterationCap, kRetryStepLimit, tolerance);
    retry.passes += outcome.passes;
    return retry;
}

}  // namespace kesmor::mna::detail

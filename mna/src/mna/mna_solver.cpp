/*
 * Assembles the nodal equations from a circuit's element list and drives Newton's method on them.
 * solve() copies the start point into the caller's output and hands it to newton(), which picks an
 * instantiation for the node count; that run calls back into stamp() through ListStamper to
 * rebuild the matrix and residual at the current iterate. Both attempts of a solve share the
 * solver's matrix and vector, which each stamp clears first, so the only result a solve leaves in
 * the object for later reading is its pass count.
 */
#include "kesmor/mna/mna_solver.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <string>

namespace kesmor::mna {

MnaSolver::MnaSolver(std::uint64_t node_count)
    : n_(node_count), jacobian_(node_count * node_count, 0.0), rhs_(node_count, 0.0) {}

namespace {

// Builds the Jacobian and the residual F at the iterate x.
template <std::uint64_t kFixed>
void stamp(const MnaCircuit& circuit, const double* __restrict x, double* __restrict jac, double* __restrict f,
           std::uint64_t n_runtime) noexcept {
    // A nonzero kFixed makes the size a compile-time constant, so the loops and index arithmetic
    // below can be specialized for it.
    const std::uint64_t n = detail::Size<kFixed>::of(n_runtime);
    // (Unrolled: for the tiny fixed sizes a string store costs more than the stores themselves.)
#pragma GCC unroll 64
    for (std::uint64_t i = 0; i < n * n; ++i) jac[i] = 0.0;
#pragma GCC unroll 8
    // The clear is required: the same buffer still holds the Newton step of the preceding pass.
    for (std::uint64_t i = 0; i < n; ++i) f[i] = 0.0;

    // Node numbers are 1-based; ground (0) has no row, no column and the voltage 0.
    const auto volt = [&](std::uint64_t node) { return node == 0 ? 0.0 : x[node - 1]; };
    // f collects the currents leaving each node, so a solution is an x at which every entry is
    // zero.
    const auto add_f = [&](std::uint64_t node, double v) {
        if (node != 0) f[node - 1] += v;
    };
    // Entries accumulate, so elements sharing nodes, or one element with two terminals on the same
    // node, simply add up. With n = 6, row 2 and column 3 land at index 1 * 6 + 2 = 8.
    const auto add_j = [&](std::uint64_t row, std::uint64_t col, double v) {
        if (row != 0 && col != 0) jac[(row - 1) * n + (col - 1)] += v;
    };

    // A real leak to ground at every node; it also keeps J regular.
    for (std::uint64_t i = 0; i < n; ++i) {
        // Matrix and residual must get the same leak; otherwise the Jacobian would no longer be
        // the derivative of f.
        jac[i * n + i] += kLeakConductance;
        f[i] += kLeakConductance * x[i];
    }

    for (const MnaElement& e : circuit.elements) {
        switch (e.kind) {
            case MnaElementKind::conductance: {
                const MnaConductance& c = e.conductance;
                assert(c.node_a <= n && c.node_b <= n);
                // For 0.5 S between node 1 at 3 V and node 2 at 1 V, i is 1 A: f[0] gains 1 and
                // f[1] loses 1. The diagonal entries of both nodes gain 0.5 and the two cross
                // entries lose 0.5.
                const double i = c.conductance * (volt(c.node_a) - volt(c.node_b));
                add_f(c.node_a, i);
                add_f(c.node_b, -i);
                add_j(c.node_a, c.node_a, c.conductance);
                add_j(c.node_b, c.node_b, c.conductance);
                add_j(c.node_a, c.node_b, -c.conductance);
                add_j(c.node_b, c.node_a, -c.conductance);
                break;
            }
            case MnaElementKind::current_source: {
                const MnaCurrentSource& s = e.current_source;
                assert(s.node_a <= n && s.node_b <= n);
                // The source pushes its current into node_a and draws it from node_b. It does not
                // depend on x, so the Jacobian gets nothing.
                add_f(s.node_a, -s.current);
                add_f(s.node_b, s.current);
                break;
            }
            case MnaElementKind::bjt: {
                const MnaBjt& t = e.bjt;
                assert(t.collector <= n && t.base <= n && t.emitter <= n);
                // The sign mirrors a PNP into NPN equations: junction voltages are flipped on the
                // way in and terminal currents on the way out. The Jacobian needs no sign, because
                // the two factors multiply to 1.
                const double s = t.npn != 0 ? 1.0 : -1.0;
                const double vc = volt(t.collector);
                const double vb = volt(t.base);
                const double ve = volt(t.emitter);
                const double v_be = s * (vb - ve);
                const double v_bc = s * (vb - vc);
                const detail::Junction jbe = detail::junction(v_be / kThermalVoltage);
                const detail::Junction jbc = detail::junction(v_bc / kThermalVoltage);
                const double is = t.saturation_current;

                const double i_t = is * (jbe.value - jbc.value);
                const double i_be = (is / t.beta_forward) * (jbe.value - 1.0);
                const double i_bc = (is / t.beta_reverse) * (jbc.value - 1.0);
                const double i_c = i_t - i_bc;
                const double i_b = i_be + i_bc;
                // The emitter current is the sum of the other two and is stamped with the opposite
                // sign, so the transistor's three contributions to f cancel and no charge is
                // created.
                const double i_e = i_c + i_b;
                add_f(t.collector, s * i_c);
                add_f(t.base, s * i_b);
                add_f(t.emitter, -(s * i_e));

                // slope is taken by the scaled argument v / kThermalVoltage, hence the division to
                // get a derivative by volts.
                const double g_f = is * jbe.slope / kThermalVoltage;
                const double g_r = is * jbc.slope / kThermalVoltage;
                const double g_be = g_f / t.beta_forward;
                const double g_bc = g_r / t.beta_reverse;
                // Partial derivatives of each terminal current by vBE (p) and by vBC (q).
                const double pc = g_f;
                const double qc = -g_r - g_bc;
                const double pb = g_be;
                const double qb = g_bc;
                const double pe = g_f + g_be;
                const double qe = -g_r;
                // Chain rule: vBE and vBC both rise with the base voltage, so the base column
                // takes p + q, while the emitter column takes -p and the collector column -q. The
                // emitter row is negated once more, like its current.
                add_j(t.collector, t.base, pc + qc);
                add_j(t.collector, t.emitter, -pc);
                add_j(t.collector, t.collector, -qc);
                add_j(t.base, t.base, pb + qb);
                add_j(t.base, t.emitter, -pb);
                add_j(t.base, t.collector, -qb);
                add_j(t.emitter, t.base, -(pe + qe));
                add_j(t.emitter, t.emitter, pe);
                add_j(t.emitter, t.collector, qe);
                break;
            }
        }
    }
}

// The element list as a stamper of the Newton run.
template <std::uint64_t kFixed>
struct ListStamper {
    // Held by reference, so the circuit must outlive the run.
    const MnaCircuit& circuit;
    std::uint64_t n;
    void operator()(const double* __restrict x, double* __restrict jac, double* __restrict f) const noexcept {
        stamp<kFixed>(circuit, x, jac, f, n);
    }
};

template <std::uint64_t kFixed>
NewtonOutcome newton_run(const MnaCircuit& circuit, double* x, double* jac, double* rhs, std::uint64_t n,
                         std::uint64_t iteration_cap, double step_limit, double tolerance) noexcept {
    return detail::newton_run<kFixed>(ListStamper<kFixed>{circuit, n}, x, jac, rhs, n, iteration_cap, step_limit,
                                      tolerance);
}

}  // namespace

NewtonOutcome MnaSolver::newton(const MnaCircuit& circuit, std::span<double> x, std::uint64_t iteration_cap,
                                double step_limit) noexcept {
    assert(circuit.node_count == n_);
    assert(x.size() == n_);
    double* const xs = x.data();
    double* const jac = jacobian_.data();
    double* const rhs = rhs_.data();
    // Every case runs the same algorithm; sizes outside 1 to 6 take the size at run time.
    switch (n_) {
        case 1: return newton_run<1>(circuit, xs, jac, rhs, n_, iteration_cap, step_limit, tolerance_);
        case 2: return newton_run<2>(circuit, xs, jac, rhs, n_, iteration_cap, step_limit, tolerance_);
        case 3: return newton_run<3>(circuit, xs, jac, rhs, n_, iteration_cap, step_limit, tolerance_);
        case 4: return newton_run<4>(circuit, xs, jac, rhs, n_, iteration_cap, step_limit, tolerance_);
        case 5: return newton_run<5>(circuit, xs, jac, rhs, n_, iteration_cap, step_limit, tolerance_);
        case 6: return newton_run<6>(circuit, xs, jac, rhs, n_, iteration_cap, step_limit, tolerance_);
        default: return newton_run<0>(circuit, xs, jac, rhs, n_, iteration_cap, step_limit, tolerance_);
    }
}

// previous and solution must not overlap: the first attempt overwrites solution, and the second
// needs the untouched start point again.
Result<void> MnaSolver::solve(const MnaCircuit& circuit, std::span<const double> previous, std::uint64_t iteration_cap,
                              std::span<double> solution) {
    assert(circuit.node_count == n_);
    assert(previous.size() == n_ && solution.size() == n_);

    const auto singular_message = [](std::uint64_t column) {
        return fail("singulárna matica v stĺpci " + std::to_string(column));
    };

    std::copy(previous.begin(), previous.end(), solution.begin());
    NewtonOutcome outcome = newton(circuit, solution, iteration_cap, kFirstStepLimit);
    // Stored before the status is examined, so last_passes() is valid after a failure too.
    last_passes_ = outcome.passes;
    if (outcome.status == NewtonStatus::converged) return {};
    // A singular matrix ends the solve at once; only a run that hit its cap is retried.
    if (outcome.status == NewtonStatus::singular) return singular_message(outcome.column);

    // Second attempt from the same start, with small steps and a long cap.
    std::copy(previous.begin(), previous.end(), solution.begin());
    outcome = newton(circuit, solution, kRetryIterationCap, kRetryStepLimit);
    // Added, not assigned: 50 passes followed by 120 report 170.
    last_passes_ += outcome.passes;
    if (outcome.status == NewtonStatus::converged) return {};
    if (outcome.status == NewtonStatus::singular) return singular_message(outcome.column);
    return fail("NR nekonvergovala");
}

}  // namespace kesmor::mna

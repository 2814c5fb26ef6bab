#pragma once
// A netlist compiled for one sample rate: a node-voltage solver whose linear part is factored
// once (and again only when its values change) and whose nonlinear nodes are solved per sample
// by a Newton iteration on the Schur complement. Every voltage source has a series resistance
// and is entered in Norton form, so the unknowns are exactly the non-ground node voltages.
// Capacitors are companion models: backward Euler on the first step after a compile or a DC
// point, trapezoidal afterwards. A step that does not converge is redone as two half steps,
// down to a sixty-fourth of the sample period. All storage is sized by compile(); stepping
// allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kesmor/compressor/circuit_netlist.hpp"
#include "kesmor/compressor/device_laws.hpp"
#include "kesmor/compressor/schur_plans.hpp"

namespace kesmor::compressor {

class CompiledCircuit {
public:
    static constexpr std::size_t kResistorSlots = 8;
    static constexpr std::size_t kCapacitorSlots = 2;
    // the largest nonlinear block of the fixed-size solves (the audio path has 11 nonlinear
    // variables); a larger block gets storage of its own size at compile
    static constexpr std::size_t kMaxNonlinearVariables = 11;
    // retry depths 0..6: the smallest step is dt / 64
    static constexpr std::size_t kRetryDepths = 7;

    // Work done since compile, for tests and measurements.
    struct Counters {
        std::uint64_t factorings = 0;  // builds of the linear part
        std::uint64_t newton_calls = 0;
        std::uint64_t newton_passes = 0;
    };

    // Takes ownership of the netlist. Node numbers must be below node_count; the listed
    // resistor slots are stamped with the nonlinear elements so that writing them never
    // forces the linear part to be factored again.
    static CompiledCircuit compile(double sample_rate, CircuitNetlist netlist, std::uint32_t node_count,
                                   const std::vector<std::size_t>& nonlinear_slots);

    // Advances the circuit by one sample with the new input voltage. A step whose result is
    // not finite (a NaN input, say) is dropped: the circuit keeps its state from before it.
    void step(double input) noexcept;
    // Two independent circuits advanced by one sample each, with the same results as
    // first.step(first_input) and then second.step(second_input): the Newton passes of both
    // first calls run in lock step (pass k of one beside pass k of the other, their triodes in
    // one batch), so that the processor overlaps the two dependent chains. Each circuit keeps
    // its own convergence test, pass limit, damping and limiting; a circuit whose call fails
    // redoes its step in halves alone, as step() does. The circuits share no state.
    static void step_together(CompiledCircuit& first, double first_input, CompiledCircuit& second,
                              double second_input) noexcept;
    // DC state with the input at 0 V by source stepping, starting from the present solution;
    // true when the last solve converged.
    bool dc_operating_point() noexcept;
    // Volts at a node of the netlist's own numbering; 0 for ground.
    double node_voltage(std::uint32_t node) const noexcept;

    std::size_t variables() const noexcept { return variables_; }
    std::size_t linear_variables() const noexcept { return linear_variables_; }
    std::size_t nonlinear_variables() const noexcept { return variables_ - linear_variables_; }
    bool first_step() const noexcept { return first_step_; }
    double dt() const noexcept { return dt_; }
    const Counters& counters() const noexcept { return counters_; }

    // Row r of the nonlinear block: bit c set where entry (r, c) may be nonzero under the
    // present factoring (the stored Schur complement's nonzero entries and every entry a
    // nonlinear device stamps).
    using BlockPattern = std::array<std::uint16_t, kMaxNonlinearVariables>;
    const BlockPattern& block_pattern() const noexcept { return block_pattern_; }
    // Called with every stamped block (row stride SchurPlan::kStride) and its right-hand side
    // before it is solved; for the tool that plans the solves and the benchmarks, never set on
    // the audio path. Watching changes nothing the circuit computes, so a read-only circuit
    // can be watched.
    using BlockObserver = void (*)(void* context, const double* block, const double* rhs,
                                   std::size_t variables) noexcept;
    void observe_blocks(BlockObserver observer, void* context) const noexcept {
        observer_ = observer;
        observer_context_ = context;
    }
    // The layout of the nonlinear devices' stamps, for the tool that writes each circuit's
    // stamping in straight-line code and for finding that code: the ground's row in the block,
    // the device count and the diodes computed in lanes, then per device (kLayoutFields) its
    // kind, slot, block rows and, stamp by stamp, the entry written and the entry read.
    static constexpr std::size_t kLayoutHeader = 4;
    static constexpr std::size_t kLayoutFields = 29;
    std::vector<std::uint32_t> stamp_layout() const;
    // whether the stamping of this circuit is straight-line code
    bool fixed_stamping() const noexcept { return fixed_stamp_ != nullptr; }
    // The layout of the back substitution of the linear variables under the present factoring:
    // their count, each row's count of nonzero entries right of the diagonal, and those entries'
    // columns in the substitution's order (the last row first, each from its last column down).
    std::vector<std::uint32_t> back_substitution_layout() const;
    // whether that back substitution is straight-line code under the present factoring
    bool fixed_back_substitution() const noexcept { return fixed_back_substitution_ != nullptr; }
    // planned solves in use under the present factoring
    std::size_t active_plans() const noexcept { return active_plan_count_; }

    // Written by the owner between steps.
    std::array<double, kResistorSlots> resistor_slots{};    // ohms, initially 1.0
    std::array<double, kCapacitorSlots> capacitor_slots{};  // farads, initially 1e-9
    unsigned max_iterations = 60;                           // Newton passes per transient call
    double tolerance = 1e-5;                                // relative update that ends the iteration

private:
    friend struct CompiledCircuitTestAccess;  // single Newton calls in the engine's tests

    struct FactoringKey {
        bool factored = false;                                // false: nothing factored yet
        double dt = 0.0;                                      // 0 in DC
        std::array<double, kResistorSlots> resistor_slots{};  // flagged slots as 0
        std::array<double, kCapacitorSlots> capacitor_slots{};
        bool first_step = false;
        double source_scale = 0.0;

        bool operator==(const FactoringKey&) const = default;
    };

    // A nonlinear element as the Newton passes use it: its terminals as indices into the
    // solution vectors (ground: the extra entry that always holds 0 V) and into the Schur
    // block (ground: the scratch row and column, never read).
    struct NonlinearDevice {
        CircuitElementKind kind = CircuitElementKind::Triode;
        std::uint32_t slot = 0;
        std::array<std::uint32_t, 3> solution_index{};
        std::array<std::uint32_t, 3> schur_index{};
        // offsets into the Schur block: row terminal t, column terminal u at [t * 3 + u]
        std::array<std::uint32_t, 9> schur_offset{};
        // each stamp in turn (stamp_sites): the block entry it writes, and the entry of schur_
        // it adds to (the complement's for the entry's first stamp of a pass, else itself)
        std::array<std::uint32_t, 12> stamp_write{};
        std::array<std::uint32_t, 12> stamp_read{};
        ExpDiodeParams diode{};  // an exponential diode's parameters
        TriodeLaw triode{};      // a triode's law, from its parameters
    };

    // A linear element that adds to the right-hand side of every call: a source driven by
    // the input or a capacitor, in element order. Terminals as variable numbers (0 = ground)
    // and as solution indices (ground: the entry that holds 0 V).
    struct RhsTerm {
        CircuitElementKind kind = CircuitElementKind::Source;
        std::array<std::uint32_t, 2> variable{};
        std::array<std::uint32_t, 2> solution_index{};
        std::uint32_t slot = 0;
        std::uint32_t capacitor = 0;  // index into capacitor_currents_
        double value = 0.0;           // Rs of a Source, C of a Capacitor
        // a source's series resistance under the present factoring (a slot source on a
        // flagged slot reads its slot at every call)
        double series_ohms = 0.0;
    };

    // A diode of the junction limiting: its terminals (solution indices) and its threshold
    // and margin, in element order.
    struct Limiter {
        std::array<std::uint32_t, 2> solution_index{};
        double threshold = 0.0;
        double margin = 0.0;
        bool vacuum = false;
    };

    // Schur rows and columns: the nonlinear variables, then one scratch entry for ground; a
    // block of up to kMaxNonlinearVariables uses this stride, a larger one N + 1
    static constexpr std::size_t kSchurStride = kMaxNonlinearVariables + 1;
    static_assert(kSchurStride == SchurPlan::kStride);
    static constexpr std::size_t kMaxPlans = 4;
    static constexpr std::size_t kSchurGround = kMaxNonlinearVariables;

    CompiledCircuit() = default;

    bool newton(double dt, double source_scale, double input, unsigned pass_limit, bool transient) noexcept;
    // the parts of a Newton call: the factoring and right-hand side of the call; a pass's
    // block and its triodes' voltages; the stamps with the triodes' currents; the solve and the
    // update, which tells whether the call goes on
    enum class PassEnd { Continue, Converged, Failed };
    void newton_setup(double dt, double source_scale, double input, bool transient) noexcept;
    void begin_pass() noexcept;
    void evaluate_triodes() noexcept;
    // the voltages of the first two vacuum and exponential diodes into diode_lanes_, from x
    // (their laws are computed with the triodes'; stamp_nonlinear() takes the currents from
    // there); their counts and parameters are set once, by compile()
    void gather_diode_lanes() noexcept;
    void stamp_nonlinear() noexcept;
    PassEnd end_pass(unsigned pass) noexcept;
    // after the solve: the damping, the junction limiting, the update and the convergence
    // test, over kVariables variables (0: variables_)
    template <std::size_t kVariables>
    PassEnd update(unsigned pass) noexcept;
    // after the first Newton call of a step: commit it, or redo the step in halves
    void finish_step(double input, bool converged) noexcept;
    bool transient_step(double input_from, double input_to, double dt, std::size_t depth) noexcept;
    // a failed transient step redone as two half steps from its start, each at depth + 1
    bool retry_in_halves(double input_from, double input_to, double dt, std::size_t depth) noexcept;
    // whether the stored factoring is the one for these values
    bool factoring_holds(double dt, double source_scale, bool transient) const noexcept;
    void factor_linear_part(double dt, double source_scale, bool transient) noexcept;
    void build_rhs(double input, bool transient) noexcept;
    bool solve_schur() noexcept;
    template <std::size_t N>
    bool solve_schur_fixed() noexcept;
    void commit() noexcept;

    double& g_at(std::size_t row, std::size_t col) noexcept { return g_[row * variables_ + col]; }
    double voltage(std::uint32_t variable) const noexcept { return variable == 0 ? 0.0 : x_[variable - 1]; }

    // the netlist, linear elements first, nodes replaced by variable numbers (0 = ground)
    CircuitNetlist elements_;
    // Solution vectors hold one voltage per variable and a last entry for ground at 0 V.
    std::vector<double> x_;                   // present solution
    std::vector<double> x_prev_;              // solution of the last committed step
    std::vector<double> capacitor_currents_;  // history current per capacitor, element order
    // nonlinear block of the present pass, its right-hand side, and the solution vector
    std::size_t schur_stride_ = kSchurStride;
    std::size_t schur_ground_ = kSchurGround;
    // the block of the pass, then the Schur complement of the factoring laid out alike
    std::vector<double> schur_;      // 2 schur_stride_^2
    std::vector<double> schur_rhs_;  // schur_stride_
    std::vector<double> solution_;
    std::array<std::vector<double>, kRetryDepths> saved_states_;
    // committed state at the start of a step, restored when the step ends non-finite
    std::vector<double> step_start_state_;
    std::vector<double> step_start_currents_;
    std::vector<double> g_;  // (n - 1)^2, row-major; factored in place
    // set when the block differs from the Schur complement outside the stamped entries
    // (nothing copied yet, a new factoring, or a general solve that eliminated in place)
    bool block_dirty_ = true;
    // nonzero columns right of the diagonal of each pivot row of the general Schur solve
    std::vector<std::uint32_t> schur_columns_;  // N x N
    std::vector<std::uint32_t> schur_counts_;   // N
    // Nonzero pattern of the factoring, so that the per-call passes skip terms that are exact
    // zeros: for each linear row k, the rows below with a nonzero multiplier (k * variables_ +
    // position, counts per row); and the upper rows' entries right of the diagonal that are
    // nonzero, packed in the back substitution's order (the last row first, each from its
    // last column down), with their counts per row.
    std::vector<std::uint32_t> multiplier_rows_;
    std::vector<std::uint32_t> multiplier_counts_;
    std::vector<std::uint32_t> upper_columns_;
    std::vector<std::uint32_t> upper_counts_;
    std::vector<double> upper_values_;      // the entries at upper_columns_, in their order
    std::vector<double> inverse_diagonal_;  // of the factored linear rows
    std::vector<double> b_const_;
    std::vector<double> b_;
    std::vector<std::uint32_t> node_map_;  // node number to variable number
    std::array<bool, kResistorSlots> nonlinear_slots_{};
    // 1 / max(slot, floor) of the flagged slots during one Newton call
    std::array<double, kResistorSlots> slot_conductance_{};
    // the flagged slots' indices and the other slots' indices, each in increasing order
    std::array<std::uint8_t, kResistorSlots> flagged_slots_{};
    std::size_t flagged_slot_count_ = 0;
    std::array<std::uint8_t, kResistorSlots> keyed_slots_{};
    std::size_t keyed_slot_count_ = 0;
    // per capacitor, its companion conductance under the present factoring: C / dt on the
    // first step, else 2C / dt
    std::vector<double> companion_conductance_;
    std::vector<NonlinearDevice> devices_;  // the nonlinear elements, in element order
    // the triodes among them, in element order: their laws, and per pass their voltages and
    // currents, evaluated together before the stamping
    std::vector<TriodeLaw> triode_laws_;
    std::vector<std::array<std::uint32_t, 3>> triode_terminals_;  // solution indices
    std::vector<double> triode_vpk_;
    std::vector<double> triode_vgk_;
    std::vector<TriodeCurrents> triode_currents_;
    DiodeLanes diode_lanes_;  // the diodes whose laws ride with the triodes', this pass
    // their terminals (solution indices), lane by lane
    std::array<std::array<std::uint32_t, 2>, DiodeLanes::kMax> vacuum_lane_terminals_{};
    std::array<std::array<std::uint32_t, 2>, DiodeLanes::kMax> exp_lane_terminals_{};
    std::vector<Limiter> limiters_;    // the diodes among them, in element order
    std::vector<RhsTerm> rhs_terms_;   // input sources and capacitors, element order
    std::vector<RhsTerm> capacitors_;  // the capacitors alone
    FactoringKey key_;
    std::size_t variables_ = 0;
    double dt_ = 0.0;
    double last_input_ = 0.0;
    std::size_t first_nonlinear_ = 0;
    std::size_t linear_variables_ = 0;
    bool first_step_ = true;
    Counters counters_;
    BlockPattern stamp_pattern_{};  // entries the nonlinear devices stamp
    BlockPattern block_pattern_{};
    // plans whose pattern holds the stamped entries, and those of them in use now
    std::array<const SchurPlan*, kMaxPlans> plans_{};
    std::size_t plan_count_ = 0;
    std::array<SchurPlan::Solve, kMaxPlans> active_plans_{};
    std::size_t active_plan_count_ = 0;
    // false: the general code only, where straight-line code or unrolled loops would apply
    // (for the tests, which compare the two)
    bool straight_line_ = true;
    StampProgram::Stamp fixed_stamp_ = nullptr;  // the generated stamping of this layout, if any
    // the generated back substitution of the present factoring's layout, if any
    BackSubstitutionProgram::Substitute fixed_back_substitution_ = nullptr;
    mutable BlockObserver observer_ = nullptr;
    mutable void* observer_context_ = nullptr;
};

}  // namespace kesmor::compressor

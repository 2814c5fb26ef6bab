#include "kesmor/compressor/compiled_circuit.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <cassert>
#include <cmath>
#include <limits>
#include <span>

#include "kesmor/common/vector_math.hpp"
#include "kesmor/compressor/device_laws.hpp"

namespace kesmor::compressor {

namespace {

constexpr double kMinResistorOhms = 1e-6;  // floor of a fixed resistor
constexpr double kMinSlotOhms = 0.001;     // floor of a slot resistor or slot source
// Gives a node without any other conductance a nonzero pivot, for example one that is reached only
// through capacitors, which are left out of the matrix in DC.
constexpr double kGmin = 1e-12;            // S, on every diagonal entry
constexpr double kMinPivot = 1e-300;       // below this the nonlinear block is singular
constexpr double kMaxUpdateVolts = 10.0;   // larger Newton updates are scaled down to this
constexpr std::size_t kDeepestRetry = CompiledCircuit::kRetryDepths - 1;
// Applies to each source step, so a DC point takes at most 20 * 300 = 6000 passes; max_iterations
// has no effect on it.
constexpr unsigned kDcPassLimit = 300;
constexpr int kDcSourceSteps = 20;  // source scale 0.05, 0.10, ... 1.00

// two variables' values side by side, for the update's loops
namespace vm = kesmor::vector_math;
using Pair = vm::Double2;
inline Pair magnitude(Pair x) { return vm::from_bits<Pair>(vm::bits_of(x) & 0x7fffffffffffffff); }
// x where it is the larger, else running (also where x is NaN: as std::max(running, x))
inline Pair larger(Pair x, Pair running) { return vm::max_of(x, running); }

// whether the count values at x are all finite: their magnitudes at most the largest double
// (NaN compares false), two at a time
bool all_finite(const double* x, std::size_t count) {
    constexpr double kLargest = std::numeric_limits<double>::max();
    vm::Mask<Pair> finite = Pair{} == Pair{};
    std::size_t i = 0;
    for (; i + 1 < count; i += 2) finite &= magnitude(vm::load<Pair>(x + i)) <= kLargest;
    return vm::all_lanes<Pair>(finite) && (i == count || std::isfinite(x[i]));
}

// junction limiting of the vacuum diode: threshold and margin, V
constexpr double kVacuumLimitThreshold = -0.5;
constexpr double kVacuumLimitMargin = 0.5;

// The order in which a device's stamps reach the block, as terminal pairs t * 3 + u: a
// two-terminal device (a, a), (b, b), (a, b), (b, a); a triode the plate current's row and
// the cathode row, then the grid current's row and the cathode row.
constexpr std::array<std::uint8_t, 4> kBranchSites = {0, 4, 1, 3};
constexpr std::array<std::uint8_t, 12> kTriodeSites = {0, 1, 2, 6, 7, 8, 3, 4, 5, 6, 7, 8};
// The grid current has no slope by the plate voltage: its stamps at (g, p) and (k, p) would
// add zeros, and are not made.
constexpr std::size_t kGridByPlate = 6;
constexpr std::size_t kCathodeByPlateOfGrid = 9;

std::span<const std::uint8_t> stamp_sites(CircuitElementKind kind) {
    if (kind == CircuitElementKind::Triode) return kTriodeSites;
    return kBranchSites;
}

bool is_capacitor(CircuitElementKind kind) {
    return kind == CircuitElementKind::Capacitor || kind == CircuitElementKind::SlotCapacitor;
}

}  // namespace

CompiledCircuit CompiledCircuit::compile(double sample_rate, CircuitNetlist netlist, std::uint32_t node_count,
                                         const std::vector<std::size_t>& nonlinear_slots) {
    assert(node_count >= 1);
    CompiledCircuit c;
    for (std::size_t index : nonlinear_slots) {
        assert(index < kResistorSlots && "nonlinear slot index out of range");
        if (index < kResistorSlots) c.nonlinear_slots_[index] = true;
    }

    const auto nonlinear = [&c](const CircuitElement& e) {
        switch (e.kind) {
            case CircuitElementKind::Triode:
            case CircuitElementKind::VacuumDiode:
            case CircuitElementKind::ExpDiode: return true;
            case CircuitElementKind::SlotResistor: return e.slot < kResistorSlots && c.nonlinear_slots_[e.slot];
            default: return false;
        }
    };

    // linear elements first, each group in netlist order
    c.elements_ = std::move(netlist);
    std::stable_partition(c.elements_.begin(), c.elements_.end(),
                          [&](const CircuitElement& e) { return !nonlinear(e); });
    c.first_nonlinear_ =
        static_cast<std::size_t>(std::find_if(c.elements_.begin(), c.elements_.end(), nonlinear) - c.elements_.begin());

    // nodes touched by a nonlinear element become the last variables
    std::vector<bool> marked(node_count, false);
    for (const CircuitElement& e : c.elements_) {
        for (std::uint32_t node : e.nodes) {
            assert(node < node_count && "node number out of range");
            (void)node;
        }
        switch (e.kind) {
            case CircuitElementKind::SlotResistor:
                assert(e.slot < kResistorSlots && "resistor slot out of range");
                break;
            case CircuitElementKind::SlotSource: assert(e.slot < kResistorSlots && "resistor slot out of range"); break;
            case CircuitElementKind::SlotCapacitor:
                assert(e.slot < kCapacitorSlots && "capacitor slot out of range");
                break;
            default: break;
        }
        if (!nonlinear(e)) continue;
        const std::size_t touched = e.kind == CircuitElementKind::Triode ? 3 : 2;
        for (std::size_t t = 0; t < touched; ++t) marked[e.nodes[t]] = true;
    }
    marked[0] = false;  // ground is never a variable

    c.node_map_.assign(node_count, 0);
    std::uint32_t next = 1;
    for (std::uint32_t node = 1; node < node_count; ++node) {
        if (!marked[node]) c.node_map_[node] = next++;
    }
    c.linear_variables_ = next - 1;
    for (std::uint32_t node = 1; node < node_count; ++node) {
        if (marked[node]) c.node_map_[node] = next++;
    }
    c.variables_ = node_count - 1;
    const std::size_t nonlinear_variables = c.variables_ - c.linear_variables_;
    c.schur_stride_ = std::max(nonlinear_variables, kMaxNonlinearVariables) + 1;
    c.schur_ground_ = c.schur_stride_ - 1;
    std::size_t capacitors = 0;
    for (CircuitElement& e : c.elements_) {
        for (std::uint32_t& node : e.nodes) node = c.node_map_[node];
        if (is_capacitor(e.kind)) ++capacitors;
    }

    const std::size_t v = c.variables_;
    const std::size_t l = c.linear_variables_;
    for (std::size_t e = c.first_nonlinear_; e < c.elements_.size(); ++e) {
        const CircuitElement& el = c.elements_[e];
        NonlinearDevice d;
        d.kind = el.kind;
        d.slot = el.slot;
        d.diode = el.diode_params;
        if (el.kind == CircuitElementKind::Triode) {
            d.triode = TriodeLaw::of(el.triode_params);
        }
        for (std::size_t t = 0; t < 3; ++t) {
            const std::uint32_t var = el.nodes[t];
            d.solution_index[t] = var == 0 ? static_cast<std::uint32_t>(v) : var - 1;
            d.schur_index[t] =
                var == 0 ? static_cast<std::uint32_t>(c.schur_ground_) : static_cast<std::uint32_t>(var - 1 - l);
        }
        for (std::size_t t = 0; t < 3; ++t) {
            for (std::size_t u = 0; u < 3; ++u) {
                d.schur_offset[t * 3 + u] =
                    static_cast<std::uint32_t>(d.schur_index[t] * c.schur_stride_ + d.schur_index[u]);
            }
        }
        c.devices_.push_back(d);
        if (el.kind == CircuitElementKind::Triode) {
            c.triode_laws_.push_back(d.triode);
            c.triode_terminals_.push_back(d.solution_index);
        }
        if (el.kind == CircuitElementKind::VacuumDiode || el.kind == CircuitElementKind::ExpDiode) {
            Limiter lim;
            lim.solution_index = {d.solution_index[0], d.solution_index[1]};
            lim.vacuum = el.kind == CircuitElementKind::VacuumDiode;
            if (lim.vacuum) {
                lim.threshold = kVacuumLimitThreshold;
                lim.margin = kVacuumLimitMargin;
            } else {
                lim.threshold = el.diode_params.knee_volts - 5.0 * el.diode_params.slope_volts;
                lim.margin = 3.0 * el.diode_params.slope_volts;
            }
            c.limiters_.push_back(lim);
        }
    }
    {
        std::uint32_t k = 0;
        for (std::size_t e = 0; e < c.first_nonlinear_; ++e) {
            const CircuitElement& el = c.elements_[e];
            RhsTerm t;
            t.kind = el.kind;
            t.slot = el.slot;
            t.value = el.kind == CircuitElementKind::Capacitor ? el.farads : el.ohms;
            for (std::size_t n = 0; n < 2; ++n) {
                t.variable[n] = el.nodes[n];
                t.solution_index[n] = el.nodes[n] == 0 ? static_cast<std::uint32_t>(v) : el.nodes[n] - 1;
            }
            if (is_capacitor(el.kind)) {
                t.capacitor = k++;
                c.rhs_terms_.push_back(t);
                c.capacitors_.push_back(t);
            } else if ((el.kind == CircuitElementKind::Source || el.kind == CircuitElementKind::SlotSource) &&
                       el.driven_by_input && el.nodes[0] != 0) {
                c.rhs_terms_.push_back(t);
            }
        }
    }
    // the entries the devices stamp, and the planned solves whose pattern holds them
    for (const NonlinearDevice& d : c.devices_) {
        const std::size_t touched = d.kind == CircuitElementKind::Triode ? 3 : 2;
        for (std::size_t t = 0; t < touched; ++t) {
            for (std::size_t u = 0; u < touched; ++u) {
                const std::uint32_t row = d.schur_index[t];
                const std::uint32_t col = d.schur_index[u];
                // ground lands in the scratch entries; blocks past the largest have no plan
                if (row >= kMaxNonlinearVariables || col >= kMaxNonlinearVariables) continue;
                c.stamp_pattern_[row] = static_cast<std::uint16_t>(c.stamp_pattern_[row] | (1u << col));
            }
        }
    }
    // where each stamp reads the entry it adds to: the entry's first stamp of a pass reads the
    // Schur complement, the later ones the block (ground's scratch entries alike)
    {
        const std::uint32_t complement = static_cast<std::uint32_t>(c.schur_stride_ * c.schur_stride_);
        std::vector<bool> stamped(c.schur_stride_ * c.schur_stride_, false);
        for (NonlinearDevice& d : c.devices_) {
            const std::span<const std::uint8_t> sites = stamp_sites(d.kind);
            for (std::size_t k = 0; k < sites.size(); ++k) {
                const std::uint32_t offset = d.schur_offset[sites[k]];
                d.stamp_write[k] = offset;
                d.stamp_read[k] = stamped[offset] ? offset : complement + offset;
                const bool skipped =
                    d.kind == CircuitElementKind::Triode && (k == kGridByPlate || k == kCathodeByPlateOfGrid);
                if (!skipped) stamped[offset] = true;
            }
        }
    }
    // the diodes whose laws ride with the triodes': their parameters once, their terminals
    // for each pass's voltages
    for (const NonlinearDevice& d : c.devices_) {
        DiodeLanes& lanes = c.diode_lanes_;
        if (d.kind == CircuitElementKind::VacuumDiode && lanes.vacuum_count < DiodeLanes::kMax) {
            c.vacuum_lane_terminals_[lanes.vacuum_count++] = {d.solution_index[0], d.solution_index[1]};
        } else if (d.kind == CircuitElementKind::ExpDiode && lanes.exp_count < DiodeLanes::kMax) {
            const std::size_t k = lanes.exp_count++;
            c.exp_lane_terminals_[k] = {d.solution_index[0], d.solution_index[1]};
            lanes.exp_saturation_amperes[k] = d.diode.saturation_amperes;
            lanes.exp_knee_volts[k] = d.diode.knee_volts;
            lanes.exp_slope_volts[k] = d.diode.slope_volts;
        }
    }
    for (std::size_t s = 0; s < kResistorSlots; ++s) {
        if (c.nonlinear_slots_[s]) {
            c.flagged_slots_[c.flagged_slot_count_++] = static_cast<std::uint8_t>(s);
        } else {
            c.keyed_slots_[c.keyed_slot_count_++] = static_cast<std::uint8_t>(s);
        }
    }
    c.block_pattern_ = c.stamp_pattern_;
    if (c.schur_stride_ == SchurPlan::kStride) {
        for (const SchurPlan& plan : schur_plans()) {
            if (plan.variables != nonlinear_variables || c.plan_count_ == kMaxPlans) continue;
            bool holds = true;
            for (std::size_t r = 0; r < nonlinear_variables; ++r) {
                holds &= (c.stamp_pattern_[r] & ~plan.pattern[r]) == 0;
            }
            if (holds) c.plans_[c.plan_count_++] = &plan;
        }
    }
    // solution vectors carry one more entry, ground, which stays at 0 V
    c.triode_vpk_.assign(c.triode_laws_.size(), 0.0);
    c.triode_vgk_.assign(c.triode_laws_.size(), 0.0);
    c.triode_currents_.assign(c.triode_laws_.size(), TriodeCurrents{});
    c.x_.assign(v + 1, 0.0);
    c.x_prev_.assign(v + 1, 0.0);
    c.capacitor_currents_.assign(capacitors, 0.0);
    c.companion_conductance_.assign(capacitors, 0.0);
    c.solution_.assign(v + 1, 0.0);
    // the work block, then the Schur complement of the factoring
    c.schur_.assign(2 * c.schur_stride_ * c.schur_stride_, 0.0);
    c.schur_rhs_.assign(c.schur_stride_, 0.0);
    c.schur_columns_.assign(nonlinear_variables * nonlinear_variables, 0);
    c.schur_counts_.assign(nonlinear_variables, 0);
    for (std::vector<double>& s : c.saved_states_) s.assign(v + 1, 0.0);
    c.step_start_state_.assign(v + 1, 0.0);
    c.multiplier_rows_.assign(l * v, 0);
    c.multiplier_counts_.assign(l, 0);
    c.upper_columns_.assign(l * v, 0);
    c.upper_counts_.assign(l, 0);
    c.inverse_diagonal_.assign(l, 0.0);
    c.upper_values_.assign(l * v, 0.0);
    c.step_start_currents_.assign(capacitors, 0.0);
    c.g_.assign(v * v, 0.0);
    c.b_const_.assign(v, 0.0);
    c.b_.assign(v, 0.0);
    c.key_ = FactoringKey{};
    c.dt_ = 1.0 / sample_rate;
    c.last_input_ = 0.0;
    c.resistor_slots.fill(1.0);
    c.capacitor_slots.fill(1e-9);
    c.max_iterations = 60;
    c.tolerance = 1e-5;
    c.first_step_ = true;
    const std::vector<std::uint32_t> layout = c.stamp_layout();
    for (const StampProgram& program : stamp_programs()) {
        if (std::equal(layout.begin(), layout.end(), program.layout.begin(), program.layout.end())) {
            c.fixed_stamp_ = program.stamp;
        }
    }
    return c;
}

std::vector<std::uint32_t> CompiledCircuit::back_substitution_layout() const {
    const std::size_t l = linear_variables_;
    std::vector<std::uint32_t> layout = {static_cast<std::uint32_t>(l)};
    layout.insert(layout.end(), upper_counts_.begin(), upper_counts_.begin() + static_cast<std::ptrdiff_t>(l));
    std::size_t terms = 0;
    for (std::size_t k = 0; k < l; ++k) terms += upper_counts_[k];
    layout.insert(layout.end(), upper_columns_.begin(), upper_columns_.begin() + static_cast<std::ptrdiff_t>(terms));
    return layout;
}

std::vector<std::uint32_t> CompiledCircuit::stamp_layout() const {
    std::vector<std::uint32_t> layout = {
        static_cast<std::uint32_t>(schur_ground_), static_cast<std::uint32_t>(devices_.size()),
        static_cast<std::uint32_t>(diode_lanes_.vacuum_count), static_cast<std::uint32_t>(diode_lanes_.exp_count)};
    for (const NonlinearDevice& d : devices_) {
        layout.push_back(static_cast<std::uint32_t>(d.kind));
        layout.push_back(d.slot);
        layout.insert(layout.end(), d.schur_index.begin(), d.schur_index.end());
        layout.insert(layout.end(), d.stamp_write.begin(), d.stamp_write.end());
        layout.insert(layout.end(), d.stamp_read.begin(), d.stamp_read.end());
    }
    return layout;
}

double CompiledCircuit::node_voltage(std::uint32_t node) const noexcept {
    assert(node < node_map_.size());
    return voltage(node_map_[node]);
}

void CompiledCircuit::step(double input) noexcept { finish_step(input, newton(dt_, 1.0, input, max_iterations, true)); }

void CompiledCircuit::step_together(CompiledCircuit& first, double first_input, CompiledCircuit& second,
                                    double second_input) noexcept {
    CompiledCircuit* const circuits[2] = {&first, &second};
    const double inputs[2] = {first_input, second_input};
    bool running[2] = {true, true};
    bool converged[2] = {false, false};
    for (std::size_t c = 0; c < 2; ++c) {
        circuits[c]->newton_setup(circuits[c]->dt_, 1.0, inputs[c], true);
        if (circuits[c]->max_iterations == 0) running[c] = false;
    }
    CompiledCircuit& a = first;
    CompiledCircuit& b = second;
    const std::size_t triodes_a = a.triode_laws_.size();
    const std::size_t triodes_b = b.triode_laws_.size();
    const bool one_batch = triodes_a <= KorenTriode::kMaxBatch && triodes_b <= KorenTriode::kMaxBatch;
    // the passes both calls make, in lock step
    unsigned pass = 0;
    for (; running[0] && running[1]; ++pass) {
        a.begin_pass();
        b.begin_pass();
        if (one_batch) {
            a.gather_diode_lanes();
            b.gather_diode_lanes();
            KorenTriode::evaluate_two_batches(a.triode_laws_.data(), a.triode_vpk_.data(), a.triode_vgk_.data(),
                                              a.triode_currents_.data(), triodes_a, b.triode_laws_.data(),
                                              b.triode_vpk_.data(), b.triode_vgk_.data(), b.triode_currents_.data(),
                                              triodes_b, &a.diode_lanes_, &b.diode_lanes_);
        } else {
            a.evaluate_triodes();
            b.evaluate_triodes();
        }
        a.stamp_nonlinear();
        b.stamp_nonlinear();
        for (std::size_t c = 0; c < 2; ++c) {
            const PassEnd end = circuits[c]->end_pass(pass);
            if (end != PassEnd::Continue) {
                running[c] = false;
                converged[c] = end == PassEnd::Converged;
            } else if (pass + 1 >= circuits[c]->max_iterations) {
                running[c] = false;
            }
        }
    }
    // The call that has ended finishes its step first, so that the processor can do that beside
    // the passes of the call that goes on alone (the circuits share nothing); with both ended,
    // the first circuit first.
    const std::size_t alone = running[0] ? 0 : 1;
    circuits[1 - alone]->finish_step(inputs[1 - alone], converged[1 - alone]);
    CompiledCircuit& circuit = *circuits[alone];
    for (unsigned p = pass; running[alone] && p < circuit.max_iterations; ++p) {
        circuit.begin_pass();
        circuit.evaluate_triodes();
        circuit.stamp_nonlinear();
        const PassEnd end = circuit.end_pass(p);
        if (end != PassEnd::Continue) {
            running[alone] = false;
            converged[alone] = end == PassEnd::Converged;
        }
    }
    circuit.finish_step(inputs[alone], converged[alone]);
}

void CompiledCircuit::finish_step(double input, bool converged) noexcept {
    const double* __restrict x = x_.data();
    const std::size_t entries = x_.size();
    if (converged) {
        // the usual case, one converged solve: a non-finite result is dropped before it is
        // committed, so the committed state stays as it was
        if (all_finite(x, entries)) {
            commit();
            last_input_ = input;
        } else {
            std::copy(x_prev_.begin(), x_prev_.end(), x_.begin());
        }
        return;
    }
    // the halves commit by themselves: keep the state of the step's start for a result that
    // ends non-finite
    std::copy(x_prev_.begin(), x_prev_.end(), step_start_state_.begin());
    std::copy(capacitor_currents_.begin(), capacitor_currents_.end(), step_start_currents_.begin());
    const bool was_first_step = first_step_;
    retry_in_halves(last_input_, input, dt_, 0);
    if (!all_finite(x, entries)) {
        // a non-finite state would never recover (not even through a DC point, which starts
        // from it): drop this step
        std::copy(step_start_state_.begin(), step_start_state_.end(), x_.begin());
        std::copy(step_start_state_.begin(), step_start_state_.end(), x_prev_.begin());
        std::copy(step_start_currents_.begin(), step_start_currents_.end(), capacitor_currents_.begin());
        first_step_ = was_first_step;
        return;
    }
    last_input_ = input;
}

// Raises all constant sources together from 5 % to 100 %, each solve starting from the solution of
// the one before. A failed intermediate step does not end the ramp; only the solve at full scale
// decides the result.
bool CompiledCircuit::dc_operating_point() noexcept {
    bool converged = false;
    for (int k = 1; k <= kDcSourceSteps; ++k) {
        const double scale = static_cast<double>(k) / static_cast<double>(kDcSourceSteps);
        // dt_ has no influence here, since capacitors are neither stamped nor given a history term
        // when transient is false.
        converged = newton(dt_, scale, 0.0, kDcPassLimit, false);
    }
    std::copy(x_.begin(), x_.end(), x_prev_.begin());
    // No current flows through a capacitor at a DC point. With first_step_ set as well, the next
    // step uses backward Euler, which needs only the voltages.
    std::fill(capacitor_currents_.begin(), capacitor_currents_.end(), 0.0);
    first_step_ = true;
    last_input_ = 0.0;
    return converged;
}

bool CompiledCircuit::transient_step(double input_from, double input_to, double dt, std::size_t depth) noexcept {
    // at depth 0 the state to go back to is x_prev, the deeper ones keep their own
    if (depth > 0) std::copy(x_.begin(), x_.end(), saved_states_[depth].begin());
    if (newton(dt, 1.0, input_to, max_iterations, true)) {
        commit();
        return true;
    }
    if (depth == kDeepestRetry) {
        // keep the last solver pass
        commit();
        return false;
    }
    return retry_in_halves(input_from, input_to, dt, depth);
}

bool CompiledCircuit::retry_in_halves(double input_from, double input_to, double dt, std::size_t depth) noexcept {
    const std::vector<double>& start = depth == 0 ? x_prev_ : saved_states_[depth];
    std::copy(start.begin(), start.end(), x_.begin());
    const double mid = (input_from + input_to) / 2.0;
    const bool first = transient_step(input_from, mid, dt / 2.0, depth + 1);
    const bool second = transient_step(mid, input_to, dt / 2.0, depth + 1);
    return first && second;
}

void CompiledCircuit::commit() noexcept {
    // the Newton call just before factored for this step's dt and first_step: its companion
    // conductances are C / dt or 2C / dt
    const double* __restrict x = x_.data();
    const double* __restrict x_prev = x_prev_.data();
    const double* __restrict conductance = companion_conductance_.data();
    double* __restrict currents = capacitor_currents_.data();
    for (const RhsTerm& t : capacitors_) {
        const double v_new = x[t.solution_index[0]] - x[t.solution_index[1]];
        const double v_old = x_prev[t.solution_index[0]] - x_prev[t.solution_index[1]];
        double& current = currents[t.capacitor];
        if (first_step_) {
            current = conductance[t.capacitor] * (v_new - v_old);
        } else {
            current = conductance[t.capacitor] * (v_new - v_old) - current;
        }
    }
    std::copy(x_.begin(), x_.end(), x_prev_.begin());
    first_step_ = false;
}

void CompiledCircuit::factor_linear_part(double dt, double source_scale, bool transient) noexcept {
    ++counters_.factorings;
    const std::size_t v = variables_;
    std::fill(g_.begin(), g_.end(), 0.0);
    std::fill(b_const_.begin(), b_const_.end(), 0.0);
    for (std::size_t i = 0; i < v; ++i) g_at(i, i) += kGmin;

    const auto stamp_conductance = [this](std::uint32_t a, std::uint32_t b, double g) {
        if (a != 0) g_at(a - 1, a - 1) += g;
        if (b != 0) g_at(b - 1, b - 1) += g;
        if (a != 0 && b != 0) {
            g_at(a - 1, b - 1) -= g;
            g_at(b - 1, a - 1) -= g;
        }
    };
    const auto stamp_source = [&](const CircuitElement& el, double rs) {
        const std::uint32_t node = el.nodes[0];
        if (node == 0) return;
        g_at(node - 1, node - 1) += 1.0 / rs;
        if (!el.driven_by_input) b_const_[node - 1] += el.volts * source_scale / rs;
    };

    for (std::size_t e = 0; e < first_nonlinear_; ++e) {
        const CircuitElement& el = elements_[e];
        switch (el.kind) {
            case CircuitElementKind::Resistor:
                stamp_conductance(el.nodes[0], el.nodes[1], 1.0 / std::max(el.ohms, kMinResistorOhms));
                break;
            case CircuitElementKind::SlotResistor:
                stamp_conductance(el.nodes[0], el.nodes[1], 1.0 / std::max(resistor_slots[el.slot], kMinSlotOhms));
                break;
            case CircuitElementKind::Source: stamp_source(el, el.ohms); break;
            case CircuitElementKind::SlotSource:
                stamp_source(el, std::max(resistor_slots[el.slot], kMinSlotOhms));
                break;
            case CircuitElementKind::Capacitor:
            case CircuitElementKind::SlotCapacitor: {
                if (!transient) break;
                const double c = el.kind == CircuitElementKind::Capacitor ? el.farads : capacitor_slots[el.slot];
                stamp_conductance(el.nodes[0], el.nodes[1], first_step_ ? c / dt : 2.0 * c / dt);
                break;
            }
            case CircuitElementKind::CurrentSource: {
                const double i = el.amperes * source_scale;
                if (el.nodes[0] != 0) b_const_[el.nodes[0] - 1] -= i;
                if (el.nodes[1] != 0) b_const_[el.nodes[1] - 1] += i;
                break;
            }
            default: break;
        }
    }

    // eliminate the linear variables; the lower right block becomes the Schur complement
    for (std::size_t k = 0; k < linear_variables_; ++k) {
        const double pivot = g_at(k, k);
        for (std::size_t i = k + 1; i < v; ++i) {
            const double f = g_at(i, k) / pivot;
            g_at(i, k) = f;
            if (f == 0.0) continue;
            for (std::size_t j = k + 1; j < v; ++j) g_at(i, j) -= f * g_at(k, j);
        }
    }
    const std::size_t l = linear_variables_;
    for (std::size_t k = 0; k < l; ++k) {
        std::uint32_t rows = 0;
        for (std::size_t i = k + 1; i < v; ++i) {
            if (g_at(i, k) != 0.0) multiplier_rows_[k * v + rows++] = static_cast<std::uint32_t>(i);
        }
        multiplier_counts_[k] = rows;
    }
    // the upper rows' nonzero entries one after the other in the order the back substitution
    // takes them: the last row first, each from its last column down
    std::size_t term = 0;
    for (std::size_t k = l; k-- > 0;) {
        std::uint32_t columns = 0;
        for (std::size_t i = v; i-- > k + 1;) {
            if (g_at(k, i) == 0.0) continue;
            upper_values_[term] = g_at(k, i);
            upper_columns_[term++] = static_cast<std::uint32_t>(i);
            ++columns;
        }
        upper_counts_[k] = columns;
    }
    // the straight-line back substitution of this layout, if there is one
    fixed_back_substitution_ = nullptr;
    for (const BackSubstitutionProgram& program :
         straight_line_ ? back_substitution_programs() : std::span<const BackSubstitutionProgram>{}) {
        const std::span<const std::uint32_t> layout = program.layout;
        if (layout.size() != 1 + l + term || layout[0] != l) continue;
        if (!std::equal(upper_counts_.begin(), upper_counts_.begin() + static_cast<std::ptrdiff_t>(l),
                        layout.begin() + 1)) {
            continue;
        }
        if (std::equal(upper_columns_.begin(), upper_columns_.begin() + static_cast<std::ptrdiff_t>(term),
                       layout.begin() + 1 + static_cast<std::ptrdiff_t>(l))) {
            fixed_back_substitution_ = program.substitute;
        }
    }
    // the back substitution of every pass multiplies by these instead of dividing
    for (std::size_t k = 0; k < l; ++k) inverse_diagonal_[k] = 1.0 / g_at(k, k);
    // the right-hand side's and the commit's factors of this factoring, as they compute them
    for (RhsTerm& t : rhs_terms_) {
        if (t.kind == CircuitElementKind::Source) t.series_ohms = t.value;
        if (t.kind == CircuitElementKind::SlotSource) t.series_ohms = std::max(resistor_slots[t.slot], kMinSlotOhms);
    }
    for (const RhsTerm& t : capacitors_) {
        const double c = t.kind == CircuitElementKind::Capacitor ? t.value : capacitor_slots[t.slot];
        companion_conductance_[t.capacitor] = first_step_ ? c / dt : 2.0 * c / dt;
    }
    double* complement = schur_.data() + schur_stride_ * schur_stride_;
    std::fill(complement, complement + schur_stride_ * schur_stride_, 0.0);
    block_dirty_ = true;
    block_pattern_ = stamp_pattern_;
    for (std::size_t i = l; i < v; ++i) {
        for (std::size_t j = l; j < v; ++j) {
            const double g = g_at(i, j);
            complement[(i - l) * schur_stride_ + (j - l)] = g;
            if (g != 0.0 && i - l < kMaxNonlinearVariables) {
                block_pattern_[i - l] = static_cast<std::uint16_t>(block_pattern_[i - l] | (1u << (j - l)));
            }
        }
    }
    // a plan holds for this factoring when every entry that may be nonzero lies in its pattern
    active_plan_count_ = 0;
    for (std::size_t p = 0; p < plan_count_; ++p) {
        bool holds = true;
        for (std::size_t r = 0; r < kMaxNonlinearVariables; ++r) {
            holds &= (block_pattern_[r] & ~plans_[p]->pattern[r]) == 0;
        }
        if (holds) active_plans_[active_plan_count_++] = plans_[p]->solve;
    }
}

void CompiledCircuit::build_rhs(double input, bool transient) noexcept {
    // the factoring of this call holds its dt and first_step: its companion conductances are
    // C / dt or 2C / dt
    std::copy(b_const_.begin(), b_const_.end(), b_.begin());
    const double* __restrict x_prev = x_prev_.data();
    const double* __restrict conductance = companion_conductance_.data();
    const double* __restrict currents = capacitor_currents_.data();
    for (const RhsTerm& t : rhs_terms_) {
        if (t.kind == CircuitElementKind::Source) {
            b_[t.variable[0] - 1] += input / t.series_ohms;
        } else if (t.kind == CircuitElementKind::SlotSource) {
            const double rs = nonlinear_slots_[t.slot] ? std::max(resistor_slots[t.slot], kMinSlotOhms) : t.series_ohms;
            b_[t.variable[0] - 1] += input / rs;
        } else if (transient) {
            const double g = conductance[t.capacitor];
            const double v = x_prev[t.solution_index[0]] - x_prev[t.solution_index[1]];
            const double i = first_step_ ? g * v : g * v + currents[t.capacitor];
            if (t.variable[0] != 0) b_[t.variable[0] - 1] += i;
            if (t.variable[1] != 0) b_[t.variable[1] - 1] -= i;
        }
    }
    // carry the right-hand side through the stored multipliers
    // (a zero multiplier would subtract an exact zero, so only the nonzero ones are used)
    const std::size_t v = variables_;
    for (std::size_t kk = 0; kk < linear_variables_; ++kk) {
        const double bk = b_[kk];
        if (bk == 0.0) continue;
        const std::uint32_t* rows = multiplier_rows_.data() + kk * v;
        for (std::uint32_t r = 0; r < multiplier_counts_[kk]; ++r) {
            b_[rows[r]] -= g_at(rows[r], kk) * bk;
        }
    }
}

void CompiledCircuit::begin_pass() noexcept {
    ++counters_.newton_passes;
    // the block of this pass: the Schur complement plus the stamps. The planned solves only
    // read it, and the stamps read the complement for each entry's first stamp, so the
    // complement is copied only when the block differs from it elsewhere.
    const std::size_t l = linear_variables_;
    const std::size_t n = variables_ - l;
    double* block = schur_.data();
    double* __restrict block_rhs = schur_rhs_.data();
    const double* __restrict b = b_.data();
    if (block_dirty_) {
        const double* complement = block + schur_stride_ * schur_stride_;
        std::copy(complement, complement + schur_stride_ * schur_stride_, block);
        block_dirty_ = false;
    }
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) vm::store(vm::load<Pair>(b + l + i), block_rhs + i);
    if (i < n) block_rhs[i] = b[l + i];
    block_rhs[schur_ground_] = 0.0;

    // the triodes' voltages, for their laws evaluated all together
    const double* __restrict x = x_.data();
    const std::size_t triodes = triode_laws_.size();
    for (std::size_t i = 0; i < triodes; ++i) {
        const std::array<std::uint32_t, 3>& terminal = triode_terminals_[i];
        triode_vpk_[i] = x[terminal[0]] - x[terminal[2]];
        triode_vgk_[i] = x[terminal[1]] - x[terminal[2]];
    }
}

void CompiledCircuit::evaluate_triodes() noexcept {
    gather_diode_lanes();
    const std::size_t triodes = triode_laws_.size();
    if (triodes <= KorenTriode::kMaxBatch) {
        KorenTriode::evaluate_batch_with_diodes(triode_laws_.data(), triode_vpk_.data(), triode_vgk_.data(),
                                                triode_currents_.data(), triodes, &diode_lanes_);
        return;
    }
    for (std::size_t first = 0; first < triodes; first += KorenTriode::kMaxBatch) {
        KorenTriode::evaluate_batch(triode_laws_.data() + first, triode_vpk_.data() + first, triode_vgk_.data() + first,
                                    triode_currents_.data() + first, std::min(KorenTriode::kMaxBatch, triodes - first));
    }
    KorenTriode::evaluate_batch_with_diodes(nullptr, nullptr, nullptr, nullptr, 0, &diode_lanes_);
}

void CompiledCircuit::gather_diode_lanes() noexcept {
    const double* __restrict x = x_.data();
    DiodeLanes& lanes = diode_lanes_;
    for (std::size_t k = 0; k < lanes.vacuum_count; ++k) {
        lanes.vacuum_v[k] = x[vacuum_lane_terminals_[k][0]] - x[vacuum_lane_terminals_[k][1]];
    }
    for (std::size_t k = 0; k < lanes.exp_count; ++k) {
        lanes.exp_v[k] = x[exp_lane_terminals_[k][0]] - x[exp_lane_terminals_[k][1]];
    }
}

void CompiledCircuit::stamp_nonlinear() noexcept {
    // the work block and, after it, the Schur complement: each stamp adds its value to the
    // entry as it stands (the complement's for the entry's first stamp) in the order of
    // stamp_sites, so every entry is the complement plus the stamps in device order; the
    // triodes' currents are those of begin_pass()'s voltages
    double* __restrict m = schur_.data();
    double* __restrict rhs = schur_rhs_.data();
    if (fixed_stamp_ != nullptr) {
        const StampInputs in{triode_vpk_.data(), triode_vgk_.data(), triode_currents_.data(), &diode_lanes_,
                             slot_conductance_.data()};
        fixed_stamp_(in, m, rhs);
        return;
    }
    const double* __restrict x = x_.data();
    // ground rows and columns land in the scratch entries, which are never read
    // conductance g between a and b with equivalent current ieq flowing from a to b
    // (a terminal at ground leaves one real entry; the others would land in the scratch entries)
    const std::uint32_t ground = static_cast<std::uint32_t>(schur_ground_);
    const auto stamp_branch = [&](const NonlinearDevice& d, double g, double ieq) {
        const std::uint32_t la = d.schur_index[0];
        const std::uint32_t lb = d.schur_index[1];
        if (lb == ground) {
            m[d.stamp_write[0]] = m[d.stamp_read[0]] + g;
            rhs[la] += -ieq;
            return;
        }
        if (la == ground) {
            m[d.stamp_write[1]] = m[d.stamp_read[1]] + g;
            rhs[lb] += ieq;
            return;
        }
        m[d.stamp_write[0]] = m[d.stamp_read[0]] + g;
        m[d.stamp_write[1]] = m[d.stamp_read[1]] + g;
        m[d.stamp_write[2]] = m[d.stamp_read[2]] + -g;
        m[d.stamp_write[3]] = m[d.stamp_read[3]] + -g;
        rhs[la] += -ieq;
        rhs[lb] += ieq;
    };

    std::size_t triode = 0;
    std::size_t vacuum = 0;
    std::size_t exp_diode = 0;
    for (const NonlinearDevice& d : devices_) {
        switch (d.kind) {
            case CircuitElementKind::SlotResistor: stamp_branch(d, slot_conductance_[d.slot], 0.0); break;
            case CircuitElementKind::Triode: {
                const double vpk = triode_vpk_[triode];
                const double vgk = triode_vgk_[triode];
                const TriodeCurrents& t = triode_currents_[triode];
                ++triode;
                const std::uint32_t lp = d.schur_index[0];
                const std::uint32_t lg = d.schur_index[1];
                const std::uint32_t lk = d.schur_index[2];
                // the plate current from plate to cathode: the plate row, then the cathode
                // row (sites 0 .. 5)
                const double gp = t.dip_dvpk;
                const double gg = t.dip_dvgk;
                const double values[6] = {gp, gg, -(gp + gg), -gp, -gg, gp + gg};
                for (std::size_t k = 0; k < 6; ++k) m[d.stamp_write[k]] = m[d.stamp_read[k]] + values[k];
                const double ieq = t.ip - gp * vpk - gg * vgk;
                rhs[lp] += -ieq;
                rhs[lk] += ieq;
                // the grid current from grid to cathode (sites 7, 8, 10, 11): its slope by vpk
                // is 0, whose stamps and term would change nothing (the block holds no -0, and
                // the current is not -0)
                const double gk = t.dig_dvgk;
                m[d.stamp_write[7]] = m[d.stamp_read[7]] + gk;
                m[d.stamp_write[8]] = m[d.stamp_read[8]] + -gk;
                m[d.stamp_write[10]] = m[d.stamp_read[10]] + -gk;
                m[d.stamp_write[11]] = m[d.stamp_read[11]] + gk;
                const double ieq_grid = t.ig - gk * vgk;
                rhs[lg] += -ieq_grid;
                rhs[lk] += ieq_grid;
                break;
            }
            // the first two of each kind computed with the triodes (evaluate_triodes()), others here
            // (their voltages as gather_diode_lanes() took them)
            case CircuitElementKind::VacuumDiode: {
                const bool in_lanes = vacuum < DiodeLanes::kMax;
                const double v =
                    in_lanes ? diode_lanes_.vacuum_v[vacuum] : x[d.solution_index[0]] - x[d.solution_index[1]];
                const DiodeCurrent c = in_lanes ? diode_lanes_.vacuum[vacuum] : vacuum_diode_current(v);
                ++vacuum;
                stamp_branch(d, c.conductance, c.current - c.conductance * v);
                break;
            }
            case CircuitElementKind::ExpDiode: {
                const bool in_lanes = exp_diode < DiodeLanes::kMax;
                const double v =
                    in_lanes ? diode_lanes_.exp_v[exp_diode] : x[d.solution_index[0]] - x[d.solution_index[1]];
                const DiodeCurrent c = in_lanes ? diode_lanes_.exp[exp_diode]
                                                : exp_diode_current(d.diode.saturation_amperes, d.diode.knee_volts,
                                                                    d.diode.slope_volts, v);
                ++exp_diode;
                stamp_branch(d, c.conductance, c.current - c.conductance * v);
                break;
            }
            default: break;
        }
    }
}

// The solve of solve_schur() for a block of N variables known at compile time: every loop
// has fixed bounds, so the compiler unrolls them. It picks the same pivots as the general
// solve. Once a pivot row is final it is scaled by the pivot's reciprocal, with its right-hand
// side, and the rows below are updated by the scaled row: the back substitution then ends each
// row at its last subtraction, with no multiplication after it. Zero entries are not skipped:
// the block never holds a -0 (it is built by additions and subtractions only, and a sum or
// difference is -0 only when its left operand is -0), the same holds for the right-hand side,
// a scaled right-hand side that terms follow gets + 0.0 (its zero is +0 whatever the pivot's
// sign), and for finite l and s a term l * 0 or 0 * s is +-0, so x - (+-0) is x. Only
// non-finite values could tell the difference: a row whose entry below the pivot is not finite
// takes the skipping update, and a non-finite solution is substituted again the skipping way.
template <std::size_t N>
bool CompiledCircuit::solve_schur_fixed() noexcept {
    constexpr std::size_t stride = kSchurStride;  // the stride of every block of up to 11
    static_assert(N <= kMaxNonlinearVariables);
    double* __restrict a = schur_.data();
    double* __restrict rhs = schur_rhs_.data();
    double* __restrict sol = solution_.data() + linear_variables_;

    const auto eliminate = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
        double* __restrict row_k = a + K * stride;
        std::size_t pivot_row = K;
        double largest = std::fabs(row_k[K]);
        // without branches: which row wins depends on the values of every pass
        for (std::size_t i = K + 1; i < N; ++i) {
            const double v = std::fabs(a[i * stride + K]);
            const bool larger = v > largest;
            pivot_row = larger ? i : pivot_row;
            largest = larger ? v : largest;
        }
        if (!(largest >= kMinPivot)) return false;
        if (pivot_row != K) {
            double* __restrict row_p = a + pivot_row * stride;
            for (std::size_t j = K; j < N; ++j) {
                const double t = row_k[j];
                row_k[j] = row_p[j];
                row_p[j] = t;
            }
            std::swap(rhs[K], rhs[pivot_row]);
        }
        const double inverse = 1.0 / row_k[K];
        if constexpr (K + 1 < N) {
            for (std::size_t j = K + 1; j < N; ++j) row_k[j] *= inverse;
            const double rhs_k = rhs[K] * inverse + 0.0;
            rhs[K] = rhs_k;
            for (std::size_t i = K + 1; i < N; ++i) {
                double* __restrict row_i = a + i * stride;
                const double l = row_i[K];
                if (l == 0.0) continue;  // every term would be +-0: skip
                if (std::isfinite(l)) {
                    for (std::size_t j = K + 1; j < N; ++j) row_i[j] -= l * row_k[j];
                } else {
                    for (std::size_t j = K + 1; j < N; ++j) {
                        if (row_k[j] != 0.0) row_i[j] -= l * row_k[j];
                    }
                }
                rhs[i] -= l * rhs_k;
            }
        } else {
            rhs[K] *= inverse;
        }
        return true;
    };
    const bool ok = [&]<std::size_t... K>(std::index_sequence<K...>) {
        return (eliminate(std::integral_constant<std::size_t, K>{}) && ...);
    }
    (std::make_index_sequence<N>{});
    if (!ok) return false;

    const auto substitute = [&]<std::size_t R>(std::integral_constant<std::size_t, R>) {
        constexpr std::size_t k = N - 1 - R;
        const double* __restrict row_k = a + k * stride;
        double s = rhs[k];
        // from the last column down: the term of sol[k + 1], found just before, comes last,
        // so the other terms need not wait for it (the planned solves take the same order)
        for (std::size_t j = N; j-- > k + 1;) s -= row_k[j] * sol[j];
        sol[k] = s;
    };
    [&]<std::size_t... R>(std::index_sequence<R...>) { (substitute(std::integral_constant<std::size_t, R>{}), ...); }
    (std::make_index_sequence<N>{});
    bool finite = true;
    for (std::size_t k = 0; k < N; ++k) finite &= std::isfinite(sol[k]);
    if (!finite) {
        for (std::size_t k = N; k-- > 0;) {
            const double* __restrict row_k = a + k * stride;
            double s = rhs[k];
            for (std::size_t j = N; j-- > k + 1;) {
                if (row_k[j] != 0.0) s -= row_k[j] * sol[j];
            }
            sol[k] = s;
        }
    }
    return true;
}

bool CompiledCircuit::solve_schur() noexcept {
    const std::size_t stride = schur_stride_;
    const std::size_t l = linear_variables_;
    const std::size_t n = variables_ - l;
    // the planned solves first; each either gives the general solve's result or leaves
    // everything as it was
    for (std::size_t p = 0; p < active_plan_count_; ++p) {
        if (active_plans_[p](schur_.data(), schur_rhs_.data(), solution_.data() + l)) return true;
    }
    // the solves below eliminate in place: the next pass starts from the whole complement
    block_dirty_ = true;
    // the two compressor circuits
    if (n == 11) return solve_schur_fixed<11>();
    if (n == 10) return solve_schur_fixed<10>();
    double* __restrict a = schur_.data();
    double* __restrict rhs = schur_rhs_.data();
    double* __restrict sol = solution_.data() + l;
    // Row k of the upper factor is final once it is the pivot row; its nonzero columns right
    // of the pivot serve both the elimination below it and the back substitution. A zero
    // entry would only subtract an exact zero (|f| <= 1 under partial pivoting).
    std::uint32_t* __restrict columns = schur_columns_.data();
    std::uint32_t* __restrict counts = schur_counts_.data();
    for (std::size_t k = 0; k < n; ++k) {
        double* __restrict row_k = a + k * stride;
        std::size_t pivot_row = k;
        double largest = std::fabs(row_k[k]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const double v = std::fabs(a[i * stride + k]);
            if (v > largest) {
                largest = v;
                pivot_row = i;
            }
        }
        if (!(largest >= kMinPivot)) return false;
        if (pivot_row != k) {
            double* __restrict row_p = a + pivot_row * stride;
            for (std::size_t j = k; j < n; ++j) std::swap(row_k[j], row_p[j]);
            std::swap(rhs[k], rhs[pivot_row]);
        }
        std::uint32_t count = 0;
        for (std::size_t j = k + 1; j < n; ++j) {
            if (row_k[j] != 0.0) columns[k * n + count++] = static_cast<std::uint32_t>(j);
        }
        counts[k] = count;
        const double pivot = row_k[k];
        const double rhs_k = rhs[k];
        for (std::size_t i = k + 1; i < n; ++i) {
            double* __restrict row_i = a + i * stride;
            if (row_i[k] == 0.0) continue;  // f would be 0: skip without dividing
            const double f = row_i[k] / pivot;
            if (f == 0.0) continue;
            for (std::size_t c = 0; c < count; ++c) {
                const std::size_t j = columns[k * n + c];
                row_i[j] -= f * row_k[j];
            }
            rhs[i] -= f * rhs_k;
        }
    }
    for (std::size_t k = n; k-- > 0;) {
        const double* __restrict row_k = a + k * stride;
        double s = rhs[k];
        for (std::size_t c = counts[k]; c-- > 0;) {
            const std::size_t j = columns[k * n + c];
            s -= row_k[j] * sol[j];
        }
        sol[k] = s / row_k[k];
    }
    return true;
}

bool CompiledCircuit::factoring_holds(double dt, double source_scale, bool transient) const noexcept {
    // the members of the key, compared as FactoringKey compares them
    if (!key_.factored) return false;
    bool same = key_.dt == (transient ? dt : 0.0);
    // a flagged slot's member is 0 on both sides
    for (std::size_t k = 0; k < keyed_slot_count_; ++k) {
        const std::size_t s = keyed_slots_[k];
        same &= key_.resistor_slots[s] == resistor_slots[s];
    }
    for (std::size_t s = 0; s < kCapacitorSlots; ++s) same &= key_.capacitor_slots[s] == capacitor_slots[s];
    same &= key_.first_step == first_step_;
    same &= key_.source_scale == source_scale;
    return same;
}

bool CompiledCircuit::newton(double dt, double source_scale, double input, unsigned pass_limit,
                             bool transient) noexcept {
    newton_setup(dt, source_scale, input, transient);
    for (unsigned pass = 0; pass < pass_limit; ++pass) {
        begin_pass();
        evaluate_triodes();
        stamp_nonlinear();
        const PassEnd end = end_pass(pass);
        if (end != PassEnd::Continue) return end == PassEnd::Converged;
    }
    return false;
}

void CompiledCircuit::newton_setup(double dt, double source_scale, double input, bool transient) noexcept {
    ++counters_.newton_calls;
    if (!factoring_holds(dt, source_scale, transient)) {
        FactoringKey key;
        key.factored = true;
        key.dt = transient ? dt : 0.0;
        for (std::size_t s = 0; s < kResistorSlots; ++s) {
            key.resistor_slots[s] = nonlinear_slots_[s] ? 0.0 : resistor_slots[s];
        }
        key.capacitor_slots = capacitor_slots;
        key.first_step = first_step_;
        key.source_scale = source_scale;
        factor_linear_part(dt, source_scale, transient);
        key_ = key;
    }
    build_rhs(input, transient);
    for (std::size_t f = 0; f < flagged_slot_count_; ++f) {
        const std::size_t s = flagged_slots_[f];
        slot_conductance_[s] = 1.0 / std::max(resistor_slots[s], kMinSlotOhms);
    }
}

CompiledCircuit::PassEnd CompiledCircuit::end_pass(unsigned pass) noexcept {
    const std::size_t l = linear_variables_;
    const std::size_t n = variables_ - l;
    double* __restrict sol = solution_.data();
    const double* __restrict b = b_.data();
    const double* __restrict values = upper_values_.data();
    const double* __restrict inverses = inverse_diagonal_.data();
    if (observer_ != nullptr) {
        observer_(observer_context_, schur_.data(), schur_rhs_.data(), n);
    }
    if (!solve_schur()) return PassEnd::Failed;

    // linear variables from the upper rows of the factored block, their terms from the
    // last column down (the nonlinear variables' first, the linear ones found just before
    // last; zero entries of the upper rows are skipped: their terms are exact zeros)
    if (fixed_back_substitution_ != nullptr) {
        fixed_back_substitution_(b, values, inverses, sol);
    } else {
        const std::uint32_t* __restrict columns = upper_columns_.data();
        const std::uint32_t* __restrict counts = upper_counts_.data();
        std::size_t term = 0;
        for (std::size_t i = l; i-- > 0;) {
            double s = b[i];
            const std::size_t end = term + counts[i];
            // two terms a round, still one after the other
            for (; term + 1 < end; term += 2) {
                s -= values[term] * sol[columns[term]];
                s -= values[term + 1] * sol[columns[term + 1]];
            }
            if (term < end) {
                s -= values[term] * sol[columns[term]];
                ++term;
            }
            sol[i] = s * inverses[i];
        }
    }
    // the two compressor circuits' sizes, whose loops the compiler then unrolls
    switch (straight_line_ ? variables_ : 0) {
        case 13: return update<13>(pass);
        case 17: return update<17>(pass);
        default: return update<0>(pass);
    }
}

template <std::size_t kVariables>
CompiledCircuit::PassEnd CompiledCircuit::update(unsigned pass) noexcept {
    const std::size_t v = kVariables == 0 ? variables_ : kVariables;
    double* __restrict xs = x_.data();
    const double* __restrict sol = solution_.data();
    // the largest change, in the two lanes of a running maximum (the largest of a set is the
    // same in any order; a NaN change is passed over either way, as std::max passes it)
    Pair change_pair{};
    std::size_t i = 0;
    for (; i + 1 < v; i += 2)
        change_pair = larger(magnitude(vm::load<Pair>(sol + i) - vm::load<Pair>(xs + i)), change_pair);
    double max_change = std::max(change_pair[0], change_pair[1]);
    if (i < v) max_change = std::max(max_change, std::fabs(sol[i] - xs[i]));
    double factor = max_change > kMaxUpdateVolts ? kMaxUpdateVolts / max_change : 1.0;

    // junction limiting: a diode may not jump far past its threshold in one pass
    for (const Limiter& d : limiters_) {
        const double threshold = d.threshold;
        const double margin = d.margin;
        const double v_old = xs[d.solution_index[0]] - xs[d.solution_index[1]];
        const double v_sol = sol[d.solution_index[0]] - sol[d.solution_index[1]];
        const double dv = v_sol - v_old;
        if (dv > 0.0 && v_old + factor * dv > threshold) {
            double allowed = margin + std::max(threshold - v_old, 0.0);
            if (d.vacuum) allowed += std::max(v_old - threshold, 0.0);
            if (factor * dv > allowed) factor = allowed / dv;
        }
    }

    // rel only decides whether a pass after the first ends the call; all its terms are
    // taken, without a branch per term (once rel reaches the tolerance it can only grow,
    // so the decision is the same as with the terms up to there), in the two lanes of a
    // running maximum (two variables at a time, each lane the operations of one)
    std::size_t k = 0;
    if (pass > 0) {
        Pair rel_pair{};
        for (; k + 1 < v; k += 2) {
            const Pair x = vm::load<Pair>(xs + k);
            const Pair delta = factor * (vm::load<Pair>(sol + k) - x);
            rel_pair = larger(magnitude(delta) / (magnitude(x) + 1.0), rel_pair);
            vm::store(x + delta, xs + k);
        }
        double rel = std::max(rel_pair[0], rel_pair[1]);
        if (k < v) {
            const double delta = factor * (sol[k] - xs[k]);
            rel = std::max(rel, std::fabs(delta) / (std::fabs(xs[k]) + 1.0));
            xs[k] += delta;
        }
        if (rel < tolerance) return PassEnd::Converged;
    } else {
        for (; k + 1 < v; k += 2) {
            const Pair x = vm::load<Pair>(xs + k);
            vm::store(x + factor * (vm::load<Pair>(sol + k) - x), xs + k);
        }
        if (k < v) xs[k] += factor * (sol[k] - xs[k]);
    }
    return PassEnd::Continue;
}

}  // namespace kesmor::compressor

#pragma once
// The elements of a circuit for the nodal solver: linear conductances, constant current sources
// and Ebers-Moll bipolar transistors. There is no voltage source and no reactive element: a source
// enters in Norton form, a capacitor as the caller's companion conductance and current.

#include <cstdint>
#include <span>

namespace kesmor::mna {

enum class MnaElementKind : std::uint8_t {
    conductance,
    current_source,
    bjt,
};

// Linear resistor between node_a and node_b.
struct MnaConductance {
    std::uint64_t node_a;
    std::uint64_t node_b;
    double conductance;  // S
};

// Constant current that flows from node_b through the source into node_a.
struct MnaCurrentSource {
    std::uint64_t node_a;
    std::uint64_t node_b;
    double current;  // A
};

// Bipolar transistor, Ebers-Moll transport model.
struct MnaBjt {
    std::uint8_t npn;  // 1 = NPN, 0 = PNP
    std::uint64_t collector;
    std::uint64_t base;
    std::uint64_t emitter;
    double saturation_current;  // Is, A
    double beta_forward;        // forward current gain
    double beta_reverse;        // reverse current gain
};

// One element: the kind says which member of the union holds its fields.
struct MnaElement {
    MnaElementKind kind;
    union {
        MnaConductance conductance;
        MnaCurrentSource current_source;
        MnaBjt bjt;
    };

    static constexpr MnaElement make_conductance(std::uint64_t a, std::uint64_t b, double g) noexcept {
        MnaElement e{MnaElementKind::conductance, {}};
        e.conductance = MnaConductance{a, b, g};
        return e;
    }
    static constexpr MnaElement make_current_source(std::uint64_t a, std::uint64_t b, double i) noexcept {
        MnaElement e{MnaElementKind::current_source, {}};
        e.current_source = MnaCurrentSource{a, b, i};
        return e;
    }
    static constexpr MnaElement make_bjt(bool npn, std::uint64_t collector, std::uint64_t base, std::uint64_t emitter,
                                         double is, double beta_f, double beta_r) noexcept {
        MnaElement e{MnaElementKind::bjt, {}};
        e.bjt = MnaBjt{static_cast<std::uint8_t>(npn ? 1 : 0), collector, base, emitter, is, beta_f, beta_r};
        return e;
    }
};

// A circuit as the solver sees it: the elements, stamped in list order, and the node count n
// (nodes 1..n; node 0 is ground). The caller owns the element storage and refills it before
// every solve; the circuit only views it.
struct MnaCircuit {
    std::span<const MnaElement> elements;
    std::uint64_t node_count = 0;
};

}  // namespace kesmor::mna

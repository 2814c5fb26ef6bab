/*
 * Builds netlist elements, one function per kind, each setting just the fields its kind uses.
 * CompiledCircuit::compile range-checks and renumbers all three node entries, so unused ones hold
 * 0, ground, which is valid in every circuit. Slot kinds store an index instead of a value; the
 * circuit reads the slot when it factors or steps, so the value can change after compiling.
 */
#include "kesmor/compressor/circuit_netlist.hpp"

namespace kesmor::compressor {

CircuitElement CircuitElement::resistor(std::uint32_t a, std::uint32_t b, double ohms) {
    CircuitElement e;
    e.kind = CircuitElementKind::Resistor;
    e.nodes = {a, b, 0};
    e.ohms = ohms;
    return e;
}

CircuitElement CircuitElement::slot_resistor(std::uint32_t a, std::uint32_t b, std::uint32_t slot) {
    CircuitElement e;
    e.kind = CircuitElementKind::SlotResistor;
    e.nodes = {a, b, 0};
    e.slot = slot;
    return e;
}

// Stamped as its Norton equivalent: 10 V behind 1000 ohms adds 0.001 S and 0.01 A at the node. The
// factoring divides by series_ohms without a floor, so it must not be 0. When driven_by_input is
// set, the step's input replaces volts.
CircuitElement CircuitElement::source(std::uint32_t node, double series_ohms, bool driven_by_input, double volts) {
    CircuitElement e;
    e.kind = CircuitElementKind::Source;
    e.nodes = {node, 0, 0};
    e.driven_by_input = driven_by_input;
    e.ohms = series_ohms;
    e.volts = volts;
    return e;
}

CircuitElement CircuitElement::slot_source(std::uint32_t node, std::uint32_t slot, bool driven_by_input, double volts) {
    CircuitElement e;
    e.kind = CircuitElementKind::SlotSource;
    e.nodes = {node, 0, 0};
    e.slot = slot;
    e.driven_by_input = driven_by_input;
    e.volts = volts;
    return e;
}

CircuitElement CircuitElement::capacitor(std::uint32_t a, std::uint32_t b, double farads) {
    CircuitElement e;
    e.kind = CircuitElementKind::Capacitor;
    e.nodes = {a, b, 0};
    e.farads = farads;
    return e;
}

// Capacitor slots are numbered apart from resistor slots, so both may use index 0.
CircuitElement CircuitElement::slot_capacitor(std::uint32_t a, std::uint32_t b, std::uint32_t slot) {
    CircuitElement e;
    e.kind = CircuitElementKind::SlotCapacitor;
    e.nodes = {a, b, 0};
    e.slot = slot;
    return e;
}

// Positive amperes leave node a and enter node b.
CircuitElement CircuitElement::current_source(std::uint32_t a, std::uint32_t b, double amperes) {
    CircuitElement e;
    e.kind = CircuitElementKind::CurrentSource;
    e.nodes = {a, b, 0};
    e.amperes = amperes;
    return e;
}

// The terminal order matters: the solver takes entry 0 minus 2 as the plate voltage and 1 minus 2
// as the grid voltage.
CircuitElement CircuitElement::triode(std::uint32_t plate, std::uint32_t grid, std::uint32_t cathode,
                                      const TriodeParams& params) {
    CircuitElement e;
    e.kind = CircuitElementKind::Triode;
    e.nodes = {plate, grid, cathode};
    e.triode_params = params;
    return e;
}

CircuitElement CircuitElement::vacuum_diode(std::uint32_t anode, std::uint32_t cathode) {
    CircuitElement e;
    e.kind = CircuitElementKind::VacuumDiode;
    e.nodes = {anode, cathode, 0};
    return e;
}

// The knee and slope also set the Newton junction limit: a 1.5 V knee with a 0.1 V slope gives a
// threshold of 1.0 V and a margin of 0.3 V.
CircuitElement CircuitElement::exp_diode(std::uint32_t anode, std::uint32_t cathode, double saturation_amperes,
                                         double knee_volts, double slope_volts) {
    CircuitElement e;
    e.kind = CircuitElementKind::ExpDiode;
    e.nodes = {anode, cathode, 0};
    e.diode_params = {saturation_amperes, knee_volts, slope_volts};
    return e;
}

}  // namespace kesmor::compressor

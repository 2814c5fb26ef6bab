#pragma once
// Netlist elements of the compressor's circuit engine. An element is a kind and the fields of
// that kind; a netlist is the list of elements in the order in which the circuit was built.
// Node 0 is ground. All values in SI units (ohms, farads, volts, amperes).

#include <array>
#include <cstdint>
#include <vector>

namespace kesmor::compressor {

enum class CircuitElementKind : std::uint8_t {
    Resistor = 0,       // a, b, R: conductance 1/max(R, 1e-6)
    SlotResistor = 1,   // a, b, resistor slot: conductance 1/max(slot value, 0.001)
    Source = 2,         // node, Rs, driven-by-input, V: Norton source to ground
    SlotSource = 3,     // node, resistor slot as Rs, driven-by-input, V
    Capacitor = 4,      // a, b, C
    SlotCapacitor = 5,  // a, b, capacitor slot as C
    CurrentSource = 6,  // a, b, I: I drawn out of a and injected into b
    Triode = 7,         // plate, grid, cathode, mu, ex, kg1, kp, kvb
    VacuumDiode = 8,    // anode, cathode
    ExpDiode = 9,       // anode, cathode, Is, V0, Vs
};

// Koren triode parameters, in the order mu, ex, kg1, kp, kvb.
struct TriodeParams {
    double mu;
    double ex;
    double kg1;
    double kp;
    double kvb;
};

// Exponential diode parameters: saturation current Is (A), knee voltage V0 and slope voltage
// Vs (V).
struct ExpDiodeParams {
    double saturation_amperes;
    double knee_volts;
    double slope_volts;
};

struct CircuitElement {
    CircuitElementKind kind = CircuitElementKind::Resistor;
    // a, b (c unused); node, 0, 0 for sources; plate, grid, cathode for a triode;
    // anode, cathode for diodes
    std::array<std::uint32_t, 3> nodes{};
    std::uint32_t slot = 0;        // resistor slot 0..7 or capacitor slot 0..1 of the slot kinds
    bool driven_by_input = false;  // sources: inject input / Rs instead of V × scale / Rs
    // The values of the element's own kind; the fields of the other kinds stay 0.
    double ohms = 0.0;              // Resistor: R; Source: Rs
    double volts = 0.0;             // Source, SlotSource: V
    double farads = 0.0;            // Capacitor: C
    double amperes = 0.0;           // CurrentSource: I
    TriodeParams triode_params{};   // Triode
    ExpDiodeParams diode_params{};  // ExpDiode

    static CircuitElement resistor(std::uint32_t a, std::uint32_t b, double ohms);
    static CircuitElement slot_resistor(std::uint32_t a, std::uint32_t b, std::uint32_t slot);
    static CircuitElement source(std::uint32_t node, double series_ohms, bool driven_by_input, double volts);
    static CircuitElement slot_source(std::uint32_t node, std::uint32_t slot, bool driven_by_input, double volts);
    static CircuitElement capacitor(std::uint32_t a, std::uint32_t b, double farads);
    static CircuitElement slot_capacitor(std::uint32_t a, std::uint32_t b, std::uint32_t slot);
    static CircuitElement current_source(std::uint32_t a, std::uint32_t b, double amperes);
    static CircuitElement triode(std::uint32_t plate, std::uint32_t grid, std::uint32_t cathode,
                                 const TriodeParams& params);
    static CircuitElement vacuum_diode(std::uint32_t anode, std::uint32_t cathode);
    static CircuitElement exp_diode(std::uint32_t anode, std::uint32_t cathode, double saturation_amperes,
                                    double knee_volts, double slope_volts);
};

using CircuitNetlist = std::vector<CircuitElement>;

}  // namespace kesmor::compressor

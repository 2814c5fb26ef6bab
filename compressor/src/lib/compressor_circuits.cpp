// The two netlists of the opto compressor, element for element in the order the engine expects.
#include "kesmor/compressor/opto_compressor.hpp"

namespace kesmor::compressor {

namespace {

using E = CircuitElement;

// Shared by both gain stages of the audio path and by the LED driver in the sidechain, so a
// changed figure here shifts the audio gain and the LED drive together.
constexpr TriodeParams kTriodeA{22.12, 1.348, 697.9, 123.4, 1850};
constexpr TriodeParams kTriodeB{17.4539, 1.4698, 380.4583, 101.0653, 3914.6538};
constexpr TriodeParams kTriodeC{78.2919, 0.9665, 552.4763, 882.265, 7269.9345};

constexpr double kSupplyVolts = 400.0;         // V
// Also used from reference to ground in the sidechain, so changing it alters more than the cathode
// stages. With 1300 ohms it gives 26 ms, before the tube's own cathode impedance shortens that.
// Rounding the literal to 2e-05 may select a neighbouring double and change the last bits of
// results.
constexpr double kCathodeBypass = 1.9999999999999998e-05;  // 20 µF
// Serves both as signal coupling and as the supply filter capacitor in the two circuits; tuning
// one role through this constant moves the other.
constexpr double kCoupling = 9.999999999999999e-06;        // 10 µF
constexpr double kSidechainCoupling = 4.7000000000000004e-08;  // 47 nF

}  // namespace

// Builds two inverting stages in cascade, so the output keeps the input's polarity. Each is a
// triode with a 22k plate load, directly coupled to a cathode follower whose output feeds back to
// the stage's grid. Gain reduction happens in the first: its gain is roughly cell resistance over
// series resistance, so equal values give a little under 1, and a falling cell resistance turns
// the signal down.
CircuitNetlist AudioPathCircuit::netlist() {
    // nodes
    constexpr std::uint32_t gnd = 0;
    constexpr std::uint32_t input = 1;         // grid of stage 1
    constexpr std::uint32_t cell_out = 2;      // follower output, photocell back to input
    constexpr std::uint32_t plate1 = 3;
    constexpr std::uint32_t cathode1 = 4;
    constexpr std::uint32_t supply1 = 5;
    constexpr std::uint32_t follower1 = 6;
    constexpr std::uint32_t grid2 = 7;
    // Joins the fixed 10k to the pot, which keeps at least 10k in the second stage's feedback
    // path. With the pot at 90k, the ideal gain is (10k + 90k) / 10k = 10; finite loop gain makes
    // it lower.
    constexpr std::uint32_t gain_pot = 8;
    constexpr std::uint32_t output = 9;
    constexpr std::uint32_t plate2 = 10;
    constexpr std::uint32_t cathode2 = 11;
    // Separate from supply1, with its own 1000 ohm feed and 10 µF filter, so current drawn by one
    // stage does not sag the other's plate supply.
    constexpr std::uint32_t supply2 = 12;
    constexpr std::uint32_t follower2 = 13;

    // Trailing numbers are positions in this list. Inserting or removing an entry shifts every
    // later one, so append or reorder only together with whatever relies on the order.
    return {
        E::slot_source(input, kSeriesSlot, true, 0.0),              // 0
        E::resistor(input, gnd, 1e6),                               // 1
        E::slot_resistor(input, cell_out, kCellSlot),               // 2 photocell
        E::triode(plate1, input, cathode1, kTriodeA),               // 3
        E::resistor(cathode1, gnd, 1300),                           // 4
        E::capacitor(cathode1, gnd, kCathodeBypass),                // 5
        E::resistor(supply1, plate1, 22000),                        // 6
        E::triode(supply1, plate1, follower1, kTriodeB),            // 7
        E::resistor(follower1, gnd, 10000),                         // 8
        E::capacitor(follower1, cell_out, kCoupling),               // 9
        E::resistor(cell_out, grid2, 10000),                        // 10
        E::resistor(grid2, gnd, 1e6),                               // 11
        E::resistor(grid2, gain_pot, 10000),                        // 12
        E::slot_resistor(gain_pot, output, kGainPotSlot),           // 13 gain pot
        E::triode(plate2, grid2, cathode2, kTriodeA),               // 14
        E::resistor(cathode2, gnd, 1300),                           // 15
        E::capacitor(cathode2, gnd, kCathodeBypass),                // 16
        E::resistor(supply2, plate2, 22000),                        // 17
        E::triode(supply2, plate2, follower2, kTriodeB),            // 18
        E::resistor(follower2, gnd, 10000),                         // 19
        E::capacitor(follower2, output, kCoupling),                 // 20
        E::resistor(output, gnd, 100000),                           // 21
        E::source(supply1, 1000, false, kSupplyVolts),              // 22
        E::capacitor(supply1, gnd, kCoupling),                      // 23
        E::source(supply2, 1000, false, kSupplyVolts),              // 24
        E::capacitor(supply2, gnd, kCoupling),                      // 25
    };
}

// Amplifies the key signal, rectifies the plate swing and turns the stored control voltage into
// LED current. The diode charges the time capacitor, the release resistor pulls control back to
// reference, and a cathode follower drives the LED so that its network does not load the
// capacitor.
CircuitNetlist SidechainCircuit::netlist() {
    // nodes
    constexpr std::uint32_t gnd = 0;
    constexpr std::uint32_t led = 1;            // LED anode
    constexpr std::uint32_t key = 2;
    // Plate signal returns here through 47 nF and the ratio pot, then reaches key through 1M. The
    // stage inverts, so less pot resistance means more negative feedback and less sidechain gain;
    // the capacitor keeps plate DC off the grid.
    constexpr std::uint32_t feedback = 3;       // ratio feedback into the key node
    constexpr std::uint32_t ratio_pot = 4;
    constexpr std::uint32_t plate = 5;          // amplifier plate
    constexpr std::uint32_t grid = 6;
    constexpr std::uint32_t cathode = 7;
    constexpr std::uint32_t supply = 8;
    constexpr std::uint32_t rectifier = 9;      // rectifier anodes
    // Sets the resting bias of the rectifier anodes. With equal pot halves and a 10 V reference
    // the tap sits near 5 V while control rests near 10 V, so the plate swing must first overcome
    // about 5 V. A lower tap raises the threshold.
    constexpr std::uint32_t threshold_tap = 10;
    // Fed from supply through 180k and held by the clamp. Control, hold and the threshold pot all
    // return to it, so moving it shifts their resting points together.
    constexpr std::uint32_t reference = 11;     // reference near 10 V
    constexpr std::uint32_t control = 12;       // control voltage on the time capacitor
    constexpr std::uint32_t follower = 13;      // LED driver cathode
    constexpr std::uint32_t drive = 14;         // junction of the LED drive network
    // Second rectifier branch, with its own 220k return to reference, so it decays independently
    // of control. Its 47 nF discharges through 220k plus 4.4M, about 0.22 s.
    constexpr std::uint32_t hold = 15;
    constexpr std::uint32_t hold_coupling = 16;
    constexpr std::uint32_t hold_divider = 17;

    // Resistor and capacitor slots overlap in number: 0 and 1 each appear once as a resistor and
    // once as a capacitor, so a slot number needs its element kind. The constant load drops
    // 0.004837 × 5000, about 24 V, leaving supply near 376 V before the tubes and the reference
    // feed draw current.
    return {
        E::exp_diode(led, gnd, 0.001, 1.4638, 0.0309),              // 0 the LED
        E::source(key, 68000, true, 0.0),                           // 1 key input
        E::resistor(key, gnd, 1e6),                                 // 2
        E::resistor(key, feedback, 1e6),                            // 3
        E::slot_resistor(feedback, ratio_pot, 0),                   // 4 ratio pot
        E::capacitor(ratio_pot, plate, kSidechainCoupling),         // 5
        E::resistor(key, grid, 470),                                // 6
        E::triode(plate, grid, cathode, kTriodeC),                  // 7
        E::resistor(cathode, gnd, 1500),                            // 8
        E::resistor(supply, plate, 100000),                         // 9
        E::slot_capacitor(plate, rectifier, 1),                     // 10
        E::slot_resistor(rectifier, threshold_tap, 1),              // 11
        E::slot_resistor(reference, threshold_tap, 2),              // 12 threshold pot, upper
        E::slot_resistor(threshold_tap, gnd, 3),                    // 13 threshold pot, lower
        E::vacuum_diode(rectifier, control),                        // 14
        E::slot_resistor(control, reference, 7),                    // 15 release
        E::triode(supply, control, follower, kTriodeA),             // 16
        E::slot_resistor(follower, drive, 4),                       // 17
        E::slot_resistor(drive, led, 5),                            // 18
        E::slot_resistor(drive, gnd, 6),                            // 19
        E::vacuum_diode(rectifier, hold),                           // 20
        E::resistor(hold, reference, 220000),                       // 21
        E::capacitor(hold, hold_coupling, kSidechainCoupling),      // 22
        E::resistor(hold_coupling, hold_divider, 2.2e6),            // 23
        E::resistor(hold_divider, gnd, 2.2e6),                      // 24
        E::source(supply, 5000, false, kSupplyVolts),               // 25
        E::capacitor(supply, gnd, kCoupling),                       // 26
        E::current_source(supply, gnd, 0.004837),                   // 27 constant load
        E::resistor(supply, reference, 180000),                     // 28
        E::exp_diode(reference, gnd, 0.0018466666666666666, 10.0, 0.1),  // 29 clamp near 10 V
        E::capacitor(reference, gnd, kCathodeBypass),               // 30
        E::slot_capacitor(control, reference, 0),                   // 31 time capacitor
    };
}

}  // namespace kesmor::compressor

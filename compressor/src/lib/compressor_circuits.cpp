// The two netlists of the opto compressor, element for element in the order the engine expects.
#include "kesmor/compressor/opto_compressor.hpp"

namespace kesmor::compressor {

namespace {

using E = CircuitElement;

// Used by the gain stages of the audio path (elements 3 and 14) and by the sidechain's follower
// (element 16), so a changed number moves both circuits. The five values are positional.
constexpr TriodeParams kTriodeA{22.12, 1.348, 697.9, 123.4, 1850};
// Used only where the plate sits on a supply node and the cathode drives 10 kΩ: the two followers
// of the audio path.
constexpr TriodeParams kTriodeB{17.4539, 1.4698, 380.4583, 101.0653, 3914.6538};
// Used only by the sidechain's amplifier, whose 1500 Ω cathode resistor has no capacitor across
// it.
constexpr TriodeParams kTriodeC{78.2919, 0.9665, 552.4763, 882.265, 7269.9345};

constexpr double kSupplyVolts = 400.0;                         // V
// Also smooths the sidechain's reference node. The literal is the double just below 2e-05, so
// tidying it changes results in their last bits.
constexpr double kCathodeBypass = 1.9999999999999998e-05;      // 20 µF
// Serves as signal coupling and as the supply nodes' reservoir, so a new value also moves the
// supply time constants: 10 ms with 1000 Ω, 50 ms with 5000 Ω.
constexpr double kCoupling = 9.999999999999999e-06;            // 10 µF
constexpr double kSidechainCoupling = 4.7000000000000004e-08;  // 47 nF

}  // namespace

// Two inverting stages in a row, each an amplifier triode directly coupled to a follower, with
// feedback from the follower's capacitor to the amplifier's grid. The first returns through the
// cell slot, so the cell's resistance sets its gain; the second returns through 10 kΩ plus the
// gain pot, so a pot at 10 kΩ gives a gain near 2.
CircuitNetlist AudioPathCircuit::netlist() {
    // node and slot names in opto_compressor.hpp
    constexpr std::uint32_t gnd = kGroundNode;
    // The trailing numbers are list positions: an insertion shifts all later ones. Four triodes
    // also match the count that evaluate_two_batches() requires for its joined path.
    return {
        E::slot_source(kInputNode, kSeriesSlot, true, 0.0),              // 0
        E::resistor(kInputNode, gnd, 1e6),                               // 1
        E::slot_resistor(kInputNode, kCellOutNode, kCellSlot),           // 2
        E::triode(kPlate1Node, kInputNode, kCathode1Node, kTriodeA),     // 3
        E::resistor(kCathode1Node, gnd, 1300),                           // 4
        E::capacitor(kCathode1Node, gnd, kCathodeBypass),                // 5
        E::resistor(kSupply1Node, kPlate1Node, 22000),                   // 6
        E::triode(kSupply1Node, kPlate1Node, kFollower1Node, kTriodeB),  // 7
        E::resistor(kFollower1Node, gnd, 10000),                         // 8
        E::capacitor(kFollower1Node, kCellOutNode, kCoupling),           // 9
        E::resistor(kCellOutNode, kGrid2Node, 10000),                    // 10
        E::resistor(kGrid2Node, gnd, 1e6),                               // 11
        E::resistor(kGrid2Node, kGainPotNode, 10000),                    // 12
        E::slot_resistor(kGainPotNode, kOutputNode, kGainPotSlot),       // 13
        E::triode(kPlate2Node, kGrid2Node, kCathode2Node, kTriodeA),     // 14
        E::resistor(kCathode2Node, gnd, 1300),                           // 15
        E::capacitor(kCathode2Node, gnd, kCathodeBypass),                // 16
        E::resistor(kSupply2Node, kPlate2Node, 22000),                   // 17
        E::triode(kSupply2Node, kPlate2Node, kFollower2Node, kTriodeB),  // 18
        E::resistor(kFollower2Node, gnd, 10000),                         // 19
        E::capacitor(kFollower2Node, kOutputNode, kCoupling),            // 20
        E::resistor(kOutputNode, gnd, 100000),                           // 21
        E::source(kSupply1Node, 1000, false, kSupplyVolts),              // 22
        E::capacitor(kSupply1Node, gnd, kCoupling),                      // 23
        E::source(kSupply2Node, 1000, false, kSupplyVolts),              // 24
        E::capacitor(kSupply2Node, gnd, kCoupling),                      // 25
    };
}

// The amplified key signal reaches the rectifier node, which the threshold divider biases below
// the reference. With the reference at 10 V and equal halves the tap rests at 5 V, so peaks must
// rise by roughly 5 V before the control node charges; it then discharges to the reference through
// the release slot. A follower buffers that node and drives the LED through the drive slots.
CircuitNetlist SidechainCircuit::netlist() {
    // node and slot names in opto_compressor.hpp
    constexpr std::uint32_t gnd = kGroundNode;
    // Two triodes and two diodes of each kind fill the lanes evaluate_diodes() and the joined
    // triode path work on. The exponential diodes give current, knee voltage and slope voltage:
    // the clamp carries about 1.85 mA at 10 V, close to what 180 kΩ delivers from the supply node.
    return {
        E::exp_diode(kLedAnodeNode, gnd, 0.001, 1.4638, 0.0309),                   // 0 the LED
        E::source(kKeyNode, 68000, true, 0.0),                                     // 1 key input
        E::resistor(kKeyNode, gnd, 1e6),                                           // 2
        E::resistor(kKeyNode, kFeedbackNode, 1e6),                                 // 3
        E::slot_resistor(kFeedbackNode, kRatioPotNode, kRatioPotSlot),             // 4
        E::capacitor(kRatioPotNode, kPlateNode, kSidechainCoupling),               // 5
        E::resistor(kKeyNode, kGridNode, 470),                                     // 6
        E::triode(kPlateNode, kGridNode, kCathodeNode, kTriodeC),                  // 7
        E::resistor(kCathodeNode, gnd, 1500),                                      // 8
        E::resistor(kSupplyNode, kPlateNode, 100000),                              // 9
        E::slot_capacitor(kPlateNode, kRectifierNode, kFixedCapacitorSlot),        // 10
        E::slot_resistor(kRectifierNode, kThresholdTapNode, kFixedResistorSlot),   // 11
        E::slot_resistor(kReferenceNode, kThresholdTapNode, kThresholdUpperSlot),  // 12
        E::slot_resistor(kThresholdTapNode, gnd, kThresholdLowerSlot),             // 13
        E::vacuum_diode(kRectifierNode, kControlNode),                             // 14
        E::slot_resistor(kControlNode, kReferenceNode, kReleaseSlot),              // 15
        E::triode(kSupplyNode, kControlNode, kFollowerNode, kTriodeA),             // 16
        E::slot_resistor(kFollowerNode, kDriveNode, kDriveSeriesSlot),             // 17
        E::slot_resistor(kDriveNode, kLedAnodeNode, kDriveLedSlot),                // 18
        E::slot_resistor(kDriveNode, gnd, kDriveShuntSlot),                        // 19
        E::vacuum_diode(kRectifierNode, kHoldNode),                                // 20
        E::resistor(kHoldNode, kReferenceNode, 220000),                            // 21
        E::capacitor(kHoldNode, kHoldCouplingNode, kSidechainCoupling),            // 22
        E::resistor(kHoldCouplingNode, kHoldDividerNode, 2.2e6),                   // 23
        E::resistor(kHoldDividerNode, gnd, 2.2e6),                                 // 24
        E::source(kSupplyNode, 5000, false, kSupplyVolts),                         // 25
        E::capacitor(kSupplyNode, gnd, kCoupling),                                 // 26
        E::current_source(kSupplyNode, gnd, 0.004837),                             // 27 constant load
        E::resistor(kSupplyNode, kReferenceNode, 180000),                          // 28
        E::exp_diode(kReferenceNode, gnd, 0.0018466666666666666, 10.0, 0.1),       // 29 clamp near 10 V
        E::capacitor(kReferenceNode, gnd, kCathodeBypass),                         // 30
        E::slot_capacitor(kControlNode, kReferenceNode, kTimeCapacitorSlot),       // 31
    };
}

}  // namespace kesmor::compressor

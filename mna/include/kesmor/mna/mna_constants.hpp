#pragma once
// The fixed constants of the nodal solver.

#include <cstdint>

namespace kesmor::mna {

inline constexpr double kLeakConductance = 1e-9;       // S, from every node to ground
inline constexpr double kThermalVoltage = 0.02585;     // V, of the BJT junctions
inline constexpr double kJunctionExponentLimit = 40.0; // in units of Vt; linear beyond
inline constexpr double kMinPivot = 1e-18;             // smallest usable pivot magnitude
inline constexpr double kConvergenceTolerance = 1e-7;  // V, on the largest applied step
inline constexpr double kFirstStepLimit = 1.0;         // V per node and iteration, first attempt
inline constexpr double kRetryStepLimit = 0.08;        // V per node and iteration, second attempt
inline constexpr std::uint64_t kRetryIterationCap = 800;

}  // namespace kesmor::mna

#pragma once
// The fixed constants of the nodal solver.

#include <cstdint>

namespace kesmor::mna {

inline constexpr double kLeakConductance = 1e-9;        // S, from every node to ground
inline constexpr double kThermalVoltage = 0.02585;      // V, of the BJT junctions
inline constexpr double kJunctionExponentLimit = 40.0;  // in units of Vt; linear beyond
inline constexpr double kMinPivot = 1e-18;              // smallest usable pivot magnitude
inline constexpr double kConvergenceTolerance = 1e-7;   // V, on the largest applied step
inline constexpr double kFirstStepLimit = 1.0;          // V per node and iteration, first attempt
inline constexpr double kRetryStepLimit = 0.08;         // V per node and iteration, second attempt
inline constexpr std::uint64_t kRetryIterationCap = 800;

// Damping of the Newton step. A run starts with the full step. After each iteration that has not
// converged: from the tenth iteration on, a largest step above 0.9 x the previous one (the run is
// stalling or oscillating) shrinks the damping, down to a floor; otherwise a largest step below
// 0.3 x the previous one (the run is closing in fast) grows it back, up to the full step.
inline constexpr double kInitialDamping = 1.0;                  // factor on the Newton step at the start of a run
inline constexpr double kDampingShrinkFactor = 0.6;             // damping x this on a stalling iteration
inline constexpr double kMinDamping = 0.05;                     // the floor of the shrinking
inline constexpr double kDampingGrowthFactor = 1.5;             // damping x this on a fast iteration
inline constexpr double kMaxDamping = 1.0;                      // the cap of the growing: the full step
inline constexpr double kStalledStepRatio = 0.9;                // largest step above this x the previous: stalling
inline constexpr double kFastStepRatio = 0.3;                   // largest step below this x the previous: fast
inline constexpr std::uint64_t kIterationsBeforeShrinking = 9;  // no shrinking in the first nine iterations

}  // namespace kesmor::mna

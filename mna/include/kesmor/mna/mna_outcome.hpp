#pragma once
// The outcome of one Newton run of the nodal solver: what MnaSolver::newton returns, and what the
// shared Newton run (mna_newton.hpp) reports to the solve with retry.

#include <cstdint>

namespace kesmor::mna {

enum class NewtonStatus : std::uint8_t {
    converged,
    not_converged,
    singular,
};

// `column` (counted from 0) is meaningful for `singular` only.
struct NewtonOutcome {
    NewtonStatus status;
    std::uint64_t column = 0;
    std::uint64_t passes = 0;  // iterations made (stamp and elimination), the failing one included
};

}  // namespace kesmor::mna

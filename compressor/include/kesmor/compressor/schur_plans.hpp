#pragma once
// Straight-line solves of the nonlinear block, each planned for one sparsity pattern and one
// sequence of pivot rows. The plans are written by kesmor-compressor-plans, which compiles the
// compressor circuits, takes the pattern of their blocks and runs them on a varied signal to
// find the pivot rows that partial pivoting picks (schur_plans_generated.cpp holds its output).
//
// A plan computes what the general solve computes, bit for bit, when the block's nonzero
// entries lie inside its pattern and partial pivoting picks its pivot rows: it checks both
// pivot rules at every column (the planned row holds the first largest magnitude, at least the
// smallest pivot and finite) and that every solution is finite; when a check fails it returns
// false and has written nothing, and the caller takes the next plan or the general solve.
//
// The same tool writes each compressor circuit's stamping in straight-line code: the entries
// its devices stamp, in their order, as the engine's general stamping adds them, with the
// offsets as constants instead of loaded from the device list.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kesmor/compressor/device_laws.hpp"

namespace kesmor::compressor {

struct SchurPlan {
    static constexpr std::size_t kStride = 12;  // row stride of the blocks a plan reads
    static constexpr std::size_t kMaxVariables = 11;
    // reads block (kStride per row) and rhs, writes solution (variables entries)
    using Solve = bool (*)(const double* block, const double* rhs, double* solution) noexcept;

    std::size_t variables = 0;
    // row r: bit c set where entry (r, c) may be nonzero
    std::array<std::uint16_t, kMaxVariables> pattern{};
    Solve solve = nullptr;
};

// every generated plan, the most used first within each pattern
std::span<const SchurPlan> schur_plans() noexcept;

// What a pass stamps: the triodes' voltages and currents, the diodes' lanes and the flagged
// slots' conductances (CompiledCircuit's own arrays).
struct StampInputs {
    const double* vpk = nullptr;
    const double* vgk = nullptr;
    const TriodeCurrents* currents = nullptr;
    const DiodeLanes* lanes = nullptr;
    const double* slot_conductance = nullptr;
};

// The stamping of the circuit whose devices have this layout (CompiledCircuit::stamp_layout()):
// the same entries and right-hand side, bit for bit, as the general stamping.
struct StampProgram {
    using Stamp = void (*)(const StampInputs& in, double* block, double* rhs) noexcept;

    std::span<const std::uint32_t> layout;
    Stamp stamp = nullptr;
};

// every generated stamping
std::span<const StampProgram> stamp_programs() noexcept;

// The back substitution of the linear variables for a factoring with this layout
// (CompiledCircuit::back_substitution_layout()): each row from the right-hand side b, less its
// terms (values: the factoring's upper entries in the substitution's order, times the solution
// at their columns), times the row's inverse diagonal; the same operations in the same order as
// the general substitution.
struct BackSubstitutionProgram {
    using Substitute = void (*)(const double* b, const double* values, const double* inverses,
                                double* solution) noexcept;

    std::span<const std::uint32_t> layout;
    Substitute substitute = nullptr;
};

// every generated back substitution
std::span<const BackSubstitutionProgram> back_substitution_programs() noexcept;

}  // namespace kesmor::compressor

#pragma once
// Laws of the nonlinear devices of the compressor circuits: the Koren triode, the vacuum
// diode and the exponential diode (with a linear continuation far above its knee).

#include <cstddef>

#include "kesmor/compressor/circuit_netlist.hpp"

namespace kesmor::compressor {

struct TriodeCurrents {
    double ip = 0.0;        // plate current, A, into the plate and out of the cathode
    double ig = 0.0;        // grid current, A, into the grid and out of the cathode
    double dip_dvpk = 0.0;  // S
    double dip_dvgk = 0.0;  // S
    double dig_dvpk = 0.0;  // S, always 0
    double dig_dvgk = 0.0;  // S
};

// The parameters with the quotients the law divides by them, computed once: kp / mu, 1 / kp
// for max(vpk, 0) / kp, 0 / kp for its derivative below 0, and 1 / kg1 for the plate current.
struct TriodeLaw {
    TriodeParams params;
    double kp_inv_mu;
    double inv_kp;
    double zero_kp;
    double inv_kg1;

    static TriodeLaw of(const TriodeParams& p) { return {p, p.kp / p.mu, 1.0 / p.kp, 0.0 / p.kp, 1.0 / p.kg1}; }
};

// Current from anode to cathode and its derivative by the anode-cathode voltage.
struct DiodeCurrent {
    double current = 0.0;      // A
    double conductance = 0.0;  // S
};

// The diodes of a circuit whose laws are computed beside its triodes': up to two vacuum
// diodes and two exponential diodes. The owner writes the counts, the voltages and the
// exponential diodes' parameters; KorenTriode's batch calls that take it write the currents,
// with the values of vacuum_diode_currents() and exp_diode_currents() (every lane runs the
// same operations, and none calls the C library), so that it does not matter which call
// computes them.
struct DiodeLanes {
    static constexpr std::size_t kMax = 2;
    std::size_t vacuum_count = 0;
    std::size_t exp_count = 0;
    double vacuum_v[kMax]{};
    double exp_v[kMax]{};
    double exp_saturation_amperes[kMax]{};
    double exp_knee_volts[kMax]{};
    double exp_slope_volts[kMax]{};
    DiodeCurrent vacuum[kMax]{};
    DiodeCurrent exp[kMax]{};

    bool empty() const { return vacuum_count == 0 && exp_count == 0; }
};

struct KorenTriode {
    static TriodeCurrents evaluate(const TriodeParams& params, double vpk, double vgk);
    static TriodeCurrents evaluate(const TriodeLaw& law, double vpk, double vgk);
    // The law of several independent triodes, the same values as evaluate() each: four (or
    // two) triodes at a time run through one chain of vector operations, with exponentials,
    // logarithms and powers of our own (kesmor/common/vector_math.hpp) in place of library
    // calls, so that the same bits come out at every CPU level.
    static void evaluate_batch(const TriodeLaw* laws, const double* vpk, const double* vgk, TriodeCurrents* out,
                               std::size_t count);
    // Two such batches, each with the values of its own evaluate_batch(): the batches of two
    // circuits stepped together. A batch of four beside a batch of two runs as one straight
    // chain of vector operations, so that the two interleave.
    // With diode lanes (or nullptr for none), each batch's diodes too: beside a batch of four and
    // a pair (the audio path's and the sidechain's), the pair's diodes run as a third chain in
    // the same block, whose latency the triodes' longer chains cover.
    static void evaluate_two_batches(const TriodeLaw* laws_a, const double* vpk_a, const double* vgk_a,
                                     TriodeCurrents* out_a, std::size_t count_a, const TriodeLaw* laws_b,
                                     const double* vpk_b, const double* vgk_b, TriodeCurrents* out_b,
                                     std::size_t count_b, DiodeLanes* diodes_a = nullptr,
                                     DiodeLanes* diodes_b = nullptr);
    // evaluate_batch() and the diodes' laws (diodes nullptr or empty: none)
    static void evaluate_batch_with_diodes(const TriodeLaw* laws, const double* vpk, const double* vgk,
                                           TriodeCurrents* out, std::size_t count, DiodeLanes* diodes);
    // the most triodes one batch takes
    static constexpr std::size_t kMaxBatch = 8;
};

DiodeCurrent vacuum_diode_current(double v);
DiodeCurrent exp_diode_current(double saturation_amperes, double knee_volts, double slope_volts, double v);
// The same laws for count diodes at once (out[i] for v[i] and the i-th parameters): four (or
// two) diodes share one chain of vector operations, with the exponential and logarithm of
// kesmor/common/vector_math.hpp. Their values differ from the single-diode functions' (which
// call the C library) by the last bit or two of those functions.
void vacuum_diode_currents(const double* v, DiodeCurrent* out, std::size_t count);
void exp_diode_currents(const double* saturation_amperes, const double* knee_volts, const double* slope_volts,
                        const double* v, DiodeCurrent* out, std::size_t count);

// e^8, where the exponential diode turns into its linear continuation
inline constexpr double kExpDiodeKneeExp = 2980.9579870417283;

}  // namespace kesmor::compressor

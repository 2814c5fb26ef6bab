#include "kesmor/compressor/device_laws.hpp"

#include <algorithm>
#include <cmath>

#include "kesmor/common/vector_math.hpp"

// four-lane vectors are passed between inlined functions only
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kesmor::compressor {

namespace {

namespace vm = kesmor::vector_math;

// softplus ln(1 + e^a) is held at this argument with zero slope, so that e^a cannot overflow
constexpr double kSoftplusLimit = 40.0;

constexpr double kGridCurrentScale = 1e-4;  // A
constexpr double kGridOnsetVolts = 0.3;     // V
// u = (vgk - 0.3 V) / 0.2 V, as a product
constexpr double kInvGridSlopeVolts = 5.0;  // 1 / V
// the grid softplus by its series up to here
constexpr double kGridSeriesLimit = -7.6;
constexpr double kInverse2 = 1.0 / 2.0;
constexpr double kInverse3 = 1.0 / 3.0;
constexpr double kInverse4 = 1.0 / 4.0;
constexpr double kInverse5 = 1.0 / 5.0;

constexpr double kVacuumOffsetVolts = 1.081;    // V
constexpr double kVacuumSlopeVolts = 0.1157;    // V
constexpr double kVacuumPerveance = 0.0003265;  // A / V^1.5

// a vector of V's lanes from count values, the lanes past count repeating the first; built
// from the scalars directly, since loading vectors from lanes just stored one by one would
// stall on store forwarding
template <class V, class Field>
V gather_lanes(Field field, std::size_t count) {
    const auto at = [&](std::size_t i) { return field(i < count ? i : 0); };
    if constexpr (sizeof(V) == 2 * sizeof(double)) {
        return V{at(0), at(1)};
    } else {
        return V{at(0), at(1), at(2), at(3)};
    }
}

// triodes whose laws one chain of vector operations evaluates: their laws and voltages, and
// where their currents go
struct TriodeBatch {
    const TriodeLaw* laws;
    const double* vpk;
    const double* vgk;
    TriodeCurrents* out;
    std::size_t count;
};

// V's lanes of field(batch, triode): a plain vector's from one batch, a joined vector's halves
// each from its own batch
template <class V, class Field>
V batch_lanes(const TriodeBatch* batches, Field field) {
    if constexpr (vm::IsJoined<V>::value) {
        return {batch_lanes<decltype(V::lo)>(batches, field), batch_lanes<decltype(V::hi)>(batches + 1, field)};
    } else {
        const TriodeBatch& b = batches[0];
        return gather_lanes<V>([&](std::size_t i) { return field(b, i); }, b.count);
    }
}

// the currents of V's lanes into their batches' triodes
template <class V>
void store_lanes(const TriodeBatch* batches, V ip, V ig, V dip_dvpk, V dip_dvgk, V dig_dvgk) {
    if constexpr (vm::IsJoined<V>::value) {
        store_lanes(batches, ip.lo, ig.lo, dip_dvpk.lo, dip_dvgk.lo, dig_dvgk.lo);
        store_lanes(batches + 1, ip.hi, ig.hi, dip_dvpk.hi, dip_dvgk.hi, dig_dvgk.hi);
    } else {
        const TriodeBatch& b = batches[0];
        for (std::size_t i = 0; i < b.count; ++i) {
            TriodeCurrents& o = b.out[i];
            o.ip = ip[i];
            o.ig = ig[i];
            o.dip_dvpk = dip_dvpk[i];
            o.dip_dvgk = dip_dvgk[i];
            o.dig_dvpk = 0.0;
            o.dig_dvgk = dig_dvgk[i];
        }
    }
}

// The Koren law of the lanes of V, one triode each, lane by lane the same operations as the law's
// formulas; the branches of the law (the softplus held at 40, no plate current unless
// E1 > 0, the grid current held above u = 40) are lane masks. Lanes past a batch's count
// repeat its first triode, and their results are not stored. A joined vector evaluates two
// batches in one chain, each half with the operations it would have alone.
template <class V>
void evaluate_lanes(const TriodeBatch* batches) {
    const auto lanes = [batches](auto field) { return batch_lanes<V>(batches, field); };
    const V kvb = lanes([](const TriodeBatch& b, std::size_t i) { return b.laws[i].params.kvb; });
    const V kp = lanes([](const TriodeBatch& b, std::size_t i) { return b.laws[i].params.kp; });
    const V kp_inv_mu = lanes([](const TriodeBatch& b, std::size_t i) { return b.laws[i].kp_inv_mu; });
    const V ex = lanes([](const TriodeBatch& b, std::size_t i) { return b.laws[i].params.ex; });
    const V inv_kg1 = lanes([](const TriodeBatch& b, std::size_t i) { return b.laws[i].inv_kg1; });
    const V inv_kp = lanes([](const TriodeBatch& b, std::size_t i) { return b.laws[i].inv_kp; });
    const V zero_kp = lanes([](const TriodeBatch& b, std::size_t i) { return b.laws[i].zero_kp; });
    const V vpk = lanes([](const TriodeBatch& b, std::size_t i) { return b.vpk[i]; });
    const V vgk = lanes([](const TriodeBatch& b, std::size_t i) { return b.vgk[i]; });
    const V zero{};

    // vgk / root as (vgk / w) root with w = kvb + vpk^2: the square root and 1 / w side by side,
    // so that the square root is the only long operation before a
    const V w = kvb + vpk * vpk;
    const V root = vm::sqrt(w);
    const V inv_w = 1.0 / w;
    const V inv_root = root * inv_w;
    const V kp_vgk = kp * vgk;
    const V a = kp_inv_mu + (kp_vgk * inv_w) * root;
    // the plate softplus; ln 1 is exactly 0, as when 1 + e^a rounds to 1
    // the exponentials of the held lanes (large, infinite or NaN) are computed but not used
    const vm::Mask<V> soft = a <= kSoftplusLimit;
    const V ea = vm::exp(a);
    const V ta = 1.0 + ea;
    // (a NaN a is not soft: no NaN reaches the logarithm's lanes that are used)
    const V s = vm::select<V>(soft, vm::log_from_one_finite(ta), vm::splat<V>(kSoftplusLimit));
    const V ds_da = vm::select<V>(soft, ea / ta, zero);

    // the grid softplus: below u = -7.6 (e^u < 2^-11, a grid well below its onset) by the
    // series of ln(1 + t), t - t^2/2 + t^3/3 - t^4/4 + t^5/5 (its rest is below 2^-56 of
    // the sum); the logarithm only when a lane needs it
    const V u = (vgk - kGridOnsetVolts) * kInvGridSlopeVolts;
    const vm::Mask<V> held = u > kSoftplusLimit;
    const V eu = vm::exp(u);
    const V tu = 1.0 + eu;
    const vm::Mask<V> series = u <= kGridSeriesLimit;
    V softplus_u = eu * (1.0 - eu * (kInverse2 - eu * (kInverse3 - eu * (kInverse4 - eu * kInverse5))));
    if (!vm::all_lanes<V>(series)) [[unlikely]] {
        softplus_u = vm::select<V>(series, softplus_u, vm::log_from_one(tu));
    }
    const V ig = vm::select<V>(held, vm::splat<V>(kGridCurrentScale * kSoftplusLimit), kGridCurrentScale * softplus_u);
    const V dig_dvgk = vm::select<V>(held, zero, (kGridCurrentScale * kInvGridSlopeVolts) * (eu / tu));

    // max(vpk, 0) as std::max takes it: a NaN stays NaN
    const V vpk_pos = vm::select<V>(vpk < 0.0, zero, vpk);
    const V vpk_kp = vpk_pos * inv_kp;
    const V e1 = vpk_kp * s;
    const vm::Mask<V> conducts = e1 > 0.0;
    // ex / (kg1 E1) meanwhile, so that the slopes dIp/dE1 dE1/dv = ex Ip / E1 dE1/dv are one
    // product each once E1^ex is known; the lanes without plate current compute values that
    // are not used
    const V ex_e1 = ex / e1;
    const V ex_kg1_e1 = ex_e1 * inv_kg1;
    const V power = vm::pow_positive_finite(e1, ex);
    const V ip = power * inv_kg1;

    // a by vgk and by vpk
    const V da_dvgk = kp * inv_root;
    const V da_dvpk = -(kp_vgk * vpk) * (inv_root * inv_w);
    const V dpos_kp = vm::select<V>(vpk > 0.0, inv_kp, zero_kp);  // d max(vpk, 0) / dvpk / kp
    const V vpk_kp_ds = vpk_kp * ds_da;
    const V de1_dvpk = dpos_kp * s + vpk_kp_ds * da_dvpk;
    const V de1_dvgk = vpk_kp_ds * da_dvgk;
    const V ip_out = vm::select<V>(conducts, ip, zero);
    const V dip_dvpk = vm::select<V>(conducts, power * (ex_kg1_e1 * de1_dvpk), zero);
    const V dip_dvgk = vm::select<V>(conducts, power * (ex_kg1_e1 * de1_dvgk), zero);

    store_lanes(batches, ip_out, ig, dip_dvpk, dip_dvgk, dig_dvgk);
}

// The laws of the first two vacuum and exponential diodes, with the operations of
// vacuum_diode_lanes() and exp_diode_lanes() lane by lane: the exponentials of all four in
// one vector, the vacuum diodes' logarithms in a pair. Unused lanes compute values that are
// not stored.
void evaluate_diodes(DiodeLanes& d) {
    double x[DiodeLanes::kMax] = {0.0, 0.0};
    double u[DiodeLanes::kMax] = {0.0, 0.0};
    bool below[DiodeLanes::kMax] = {false, false};
    bool soft[DiodeLanes::kMax] = {false, false};
    for (std::size_t k = 0; k < d.exp_count; ++k) {
        x[k] = (d.exp_v[k] - d.exp_knee_volts[k]) / d.exp_slope_volts[k];
        below[k] = x[k] < 8.0;
    }
    for (std::size_t k = 0; k < d.vacuum_count; ++k) {
        u[k] = (d.vacuum_v[k] + kVacuumOffsetVolts) / kVacuumSlopeVolts;
        soft[k] = u[k] <= kSoftplusLimit;
    }
    const vm::Double4 e =
        vm::exp(vm::Double4{below[0] ? x[0] : 0.0, below[1] ? x[1] : 0.0, soft[0] ? u[0] : 0.0, soft[1] ? u[1] : 0.0});
    const vm::Double2 eu{e[2], e[3]};
    const vm::Double2 tu = 1.0 + eu;
    const vm::Double2 log_tu = vm::log_from_one(tu);
    const vm::Double2 slope = eu / tu;
    for (std::size_t k = 0; k < d.exp_count; ++k) {
        const double is = d.exp_saturation_amperes[k];
        const double exp_current = is * e[k];
        d.exp[k] = {below[k] ? exp_current : is * kExpDiodeKneeExp * (x[k] - 7.0),
                    below[k] ? exp_current / d.exp_slope_volts[k] : is * kExpDiodeKneeExp / d.exp_slope_volts[k]};
    }
    for (std::size_t k = 0; k < d.vacuum_count; ++k) {
        const double s = soft[k] ? kVacuumSlopeVolts * log_tu[k] : kVacuumSlopeVolts * kSoftplusLimit;
        const double ds_dv = soft[k] ? slope[k] : 0.0;
        const bool conducts = s > 0.0;
        const double root = std::sqrt(conducts ? s : 0.0);
        d.vacuum[k] = {conducts ? kVacuumPerveance * (s * root) : 0.0,
                       conducts ? kVacuumPerveance * 1.5 * root * ds_dv : 0.0};
    }
}

}  // namespace

TriodeCurrents KorenTriode::evaluate(const TriodeParams& p, double vpk, double vgk) {
    return evaluate(TriodeLaw::of(p), vpk, vgk);
}

TriodeCurrents KorenTriode::evaluate(const TriodeLaw& law, double vpk, double vgk) {
    TriodeCurrents out;
    const TriodeBatch batch{&law, &vpk, &vgk, &out, 1};
    evaluate_lanes<vm::Double2>(&batch);
    return out;
}

void KorenTriode::evaluate_batch(const TriodeLaw* laws, const double* vpk, const double* vgk, TriodeCurrents* out,
                                 std::size_t count) {
    // four lanes at a time; a pair (the sidechain's two triodes) in two
    std::size_t first = 0;
    for (; first + 2 < count; first += 4) {
        const TriodeBatch batch{laws + first, vpk + first, vgk + first, out + first,
                                std::min<std::size_t>(4, count - first)};
        evaluate_lanes<vm::Double4>(&batch);
    }
    if (first < count) {
        const TriodeBatch batch{laws + first, vpk + first, vgk + first, out + first, count - first};
        evaluate_lanes<vm::Double2>(&batch);
    }
}

void KorenTriode::evaluate_batch_with_diodes(const TriodeLaw* laws, const double* vpk, const double* vgk,
                                             TriodeCurrents* out, std::size_t count, DiodeLanes* diodes) {
    evaluate_batch(laws, vpk, vgk, out, count);
    if (diodes != nullptr && !diodes->empty()) evaluate_diodes(*diodes);
}

namespace {

// The audio path's four triodes and the sidechain's two, with or without its diodes: the lanes
// evaluate_batch_with_diodes() gives each batch, the six in one joined vector (each operation
// on the four lanes, then on the two), so that the two batches' chains run interleaved, and
// the diodes after them in the same block. Apart from the other cases, which would only make
// the block longer.
template <bool kDiodes>
__attribute__((flatten, noinline)) void four_and_pair(const TriodeLaw* laws_a, const double* vpk_a, const double* vgk_a,
                                                      TriodeCurrents* out_a, const TriodeLaw* laws_b,
                                                      const double* vpk_b, const double* vgk_b, TriodeCurrents* out_b,
                                                      DiodeLanes* diodes_b) {
    const TriodeBatch batches[2] = {{laws_a, vpk_a, vgk_a, out_a, 4}, {laws_b, vpk_b, vgk_b, out_b, 2}};
    evaluate_lanes<vm::Joined<vm::Double4, vm::Double2>>(batches);
    if constexpr (kDiodes) evaluate_diodes(*diodes_b);
}

}  // namespace

void KorenTriode::evaluate_two_batches(const TriodeLaw* laws_a, const double* vpk_a, const double* vgk_a,
                                       TriodeCurrents* out_a, std::size_t count_a, const TriodeLaw* laws_b,
                                       const double* vpk_b, const double* vgk_b, TriodeCurrents* out_b,
                                       std::size_t count_b, DiodeLanes* diodes_a, DiodeLanes* diodes_b) {
    const bool a_plain = diodes_a == nullptr || diodes_a->empty();
    const bool b_plain = diodes_b == nullptr || diodes_b->empty();
    if (count_a == 4 && a_plain && count_b == 2) {
        if (b_plain) {
            four_and_pair<false>(laws_a, vpk_a, vgk_a, out_a, laws_b, vpk_b, vgk_b, out_b, nullptr);
        } else {
            four_and_pair<true>(laws_a, vpk_a, vgk_a, out_a, laws_b, vpk_b, vgk_b, out_b, diodes_b);
        }
        return;
    }
    evaluate_batch_with_diodes(laws_a, vpk_a, vgk_a, out_a, count_a, diodes_a);
    evaluate_batch_with_diodes(laws_b, vpk_b, vgk_b, out_b, count_b, diodes_b);
}

namespace {

// ln(1 + e), skipping the logarithm when 1 + e rounds to 1 (ln 1 is exactly 0)
double log_one_plus(double e) {
    const double t = 1.0 + e;
    return t == 1.0 ? 0.0 : std::log(t);
}

// The vacuum-diode law of V's lanes, the branches of the law as lane masks.
template <class V>
void vacuum_diode_lanes(const double* v_in, DiodeCurrent* out, std::size_t count) {
    const V v = gather_lanes<V>([&](std::size_t i) { return v_in[i]; }, count);
    const V zero{};
    const V u = (v + kVacuumOffsetVolts) / kVacuumSlopeVolts;
    const vm::Mask<V> soft = u <= kSoftplusLimit;
    const V eu = vm::exp(vm::select<V>(soft, u, zero));
    const V tu = 1.0 + eu;
    const V s =
        vm::select<V>(soft, kVacuumSlopeVolts * vm::log_from_one(tu), vm::splat<V>(kVacuumSlopeVolts * kSoftplusLimit));
    const V ds_dv = vm::select<V>(soft, eu / tu, zero);
    const vm::Mask<V> conducts = s > 0.0;
    // s^1.5 as s * sqrt(s): one square root serves the current and its slope
    const V root = vm::sqrt(vm::select<V>(conducts, s, zero));
    const V current = vm::select<V>(conducts, kVacuumPerveance * (s * root), zero);
    const V conductance = vm::select<V>(conducts, kVacuumPerveance * 1.5 * root * ds_dv, zero);
    for (std::size_t i = 0; i < count; ++i) out[i] = {current[i], conductance[i]};
}

// The exponential-diode law of V's lanes.
template <class V>
void exp_diode_lanes(const double* saturation_amperes, const double* knee_volts, const double* slope_volts,
                     const double* v_in, DiodeCurrent* out, std::size_t count) {
    const V is = gather_lanes<V>([&](std::size_t i) { return saturation_amperes[i]; }, count);
    const V knee = gather_lanes<V>([&](std::size_t i) { return knee_volts[i]; }, count);
    const V slope = gather_lanes<V>([&](std::size_t i) { return slope_volts[i]; }, count);
    const V v = gather_lanes<V>([&](std::size_t i) { return v_in[i]; }, count);
    const V x = (v - knee) / slope;
    const vm::Mask<V> below = x < 8.0;
    const V exp_current = is * vm::exp(vm::select<V>(below, x, V{}));
    const V current = vm::select<V>(below, exp_current, is * kExpDiodeKneeExp * (x - 7.0));
    const V conductance = vm::select<V>(below, exp_current / slope, is * kExpDiodeKneeExp / slope);
    for (std::size_t i = 0; i < count; ++i) out[i] = {current[i], conductance[i]};
}

}  // namespace

// One diode at a time the C library's exponential and logarithm are quicker: a single lane
// gains nothing from the vector chain.
DiodeCurrent vacuum_diode_current(double v) {
    DiodeCurrent out;
    const double u = (v + kVacuumOffsetVolts) / kVacuumSlopeVolts;
    double s = kVacuumSlopeVolts * kSoftplusLimit;
    double ds_dv = 0.0;
    if (u <= kSoftplusLimit) {
        const double eu = std::exp(u);
        s = kVacuumSlopeVolts * log_one_plus(eu);
        ds_dv = eu / (1.0 + eu);
    }
    if (s > 0.0) {
        // s^1.5 as s * sqrt(s): one square root serves the current and its slope
        const double root = std::sqrt(s);
        out.current = kVacuumPerveance * (s * root);
        out.conductance = kVacuumPerveance * 1.5 * root * ds_dv;
    }
    return out;
}

DiodeCurrent exp_diode_current(double saturation_amperes, double knee_volts, double slope_volts, double v) {
    DiodeCurrent out;
    const double x = (v - knee_volts) / slope_volts;
    if (x < 8.0) {
        out.current = saturation_amperes * std::exp(x);
        out.conductance = out.current / slope_volts;
    } else {
        out.current = saturation_amperes * kExpDiodeKneeExp * (x - 7.0);
        out.conductance = saturation_amperes * kExpDiodeKneeExp / slope_volts;
    }
    return out;
}

void vacuum_diode_currents(const double* v, DiodeCurrent* out, std::size_t count) {
    std::size_t first = 0;
    for (; first + 2 < count; first += 4) {
        vacuum_diode_lanes<vm::Double4>(v + first, out + first, std::min<std::size_t>(4, count - first));
    }
    if (first < count) vacuum_diode_lanes<vm::Double2>(v + first, out + first, count - first);
}

void exp_diode_currents(const double* saturation_amperes, const double* knee_volts, const double* slope_volts,
                        const double* v, DiodeCurrent* out, std::size_t count) {
    std::size_t first = 0;
    for (; first + 2 < count; first += 4) {
        exp_diode_lanes<vm::Double4>(saturation_amperes + first, knee_volts + first, slope_volts + first, v + first,
                                     out + first, std::min<std::size_t>(4, count - first));
    }
    if (first < count) {
        exp_diode_lanes<vm::Double2>(saturation_amperes + first, knee_volts + first, slope_volts + first, v + first,
                                     out + first, count - first);
    }
}

}  // namespace kesmor::compressor

#include "kesmor/compressor/device_laws.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace kesmor::compressor {

namespace {

// softplus ln(1 + e^a) is held at this argument with zero slope, so that e^a cannot overflow
constexpr double kSoftplusLimit = 40.0;

constexpr double kGridCurrentScale = 1e-4;  // A
constexpr double kGridOnsetVolts = 0.3;     // V
constexpr double kGridSlopeVolts = 0.2;     // V

constexpr double kVacuumOffsetVolts = 1.081;   // V
constexpr double kVacuumSlopeVolts = 0.1157;   // V
constexpr double kVacuumPerveance = 0.0003265; // A / V^1.5

// ln(1 + e), skipping the logarithm when 1 + e rounds to 1 (ln 1 is exactly 0)
double log_one_plus(double e) {
    const double t = 1.0 + e;
    return t == 1.0 ? 0.0 : std::log(t);
}

// Four doubles in lanes: two vectors of two (GCC's vector extensions), SSE2 registers on
// every build level, so the same operations and bits on each. The operators work on both
// halves, which the compiler interleaves: their chains overlap.
using Half = double __attribute__((vector_size(16)));
using HalfMask = std::int64_t __attribute__((vector_size(16)));  // all ones or zeros per lane
// bit patterns, unsigned so that shifts are logical (SSE2 and AVX2 have no arithmetic 64-bit
// shift); integer arithmetic on them wraps as two's complement
using HalfBits = std::uint64_t __attribute__((vector_size(16)));

template <class H>
struct Pair {
    H lo, hi;
    auto& operator[](std::size_t i) { return i < 2 ? lo[i] : hi[i - 2]; }
    auto operator[](std::size_t i) const { return i < 2 ? lo[i] : hi[i - 2]; }
};
using Lanes = Pair<Half>;
using Mask = Pair<HalfMask>;
using Bits = Pair<HalfBits>;
static_assert(sizeof(Lanes) == KorenTriode::kLanes * sizeof(double));

#define KESMOR_LANE_OP(T, S, op)                                                                  \
    [[gnu::always_inline]] inline T operator op(T a, T b) { return {a.lo op b.lo, a.hi op b.hi}; } \
    [[gnu::always_inline]] inline T operator op(T a, S b) { return {a.lo op b, a.hi op b}; }       \
    [[gnu::always_inline]] inline T operator op(S a, T b) { return {a op b.lo, a op b.hi}; }
KESMOR_LANE_OP(Lanes, double, +)
KESMOR_LANE_OP(Lanes, double, -)
KESMOR_LANE_OP(Lanes, double, *)
KESMOR_LANE_OP(Lanes, double, /)
KESMOR_LANE_OP(Bits, std::uint64_t, +)
KESMOR_LANE_OP(Bits, std::uint64_t, -)
KESMOR_LANE_OP(Bits, std::uint64_t, &)
KESMOR_LANE_OP(Bits, std::uint64_t, |)
KESMOR_LANE_OP(Mask, std::int64_t, |)
#undef KESMOR_LANE_OP
#define KESMOR_LANE_COMPARE(op)                                                              \
    [[gnu::always_inline]] inline Mask operator op(Lanes a, Lanes b) {                        \
        return {a.lo op b.lo, a.hi op b.hi};                                                  \
    }                                                                                         \
    [[gnu::always_inline]] inline Mask operator op(Lanes a, double b) { return {a.lo op b, a.hi op b}; }
KESMOR_LANE_COMPARE(<)
KESMOR_LANE_COMPARE(<=)
KESMOR_LANE_COMPARE(>)
KESMOR_LANE_COMPARE(==)
KESMOR_LANE_COMPARE(!=)
#undef KESMOR_LANE_COMPARE
[[gnu::always_inline]] inline Lanes operator-(Lanes a) { return {-a.lo, -a.hi}; }
[[gnu::always_inline]] inline Bits operator~(Bits a) { return {~a.lo, ~a.hi}; }
[[gnu::always_inline]] inline Bits operator>>(Bits a, int n) { return {a.lo >> n, a.hi >> n}; }
[[gnu::always_inline]] inline Bits operator<<(Bits a, int n) { return {a.lo << n, a.hi << n}; }

// The laws below work on either width: Half for one or two triodes, Lanes for three or four.
template <class L>
struct LaneTypes;
template <>
struct LaneTypes<Half> {
    using M = HalfMask;
    using B = HalfBits;
    static constexpr std::size_t kCount = 2;
};
template <>
struct LaneTypes<Lanes> {
    using M = Mask;
    using B = Bits;
    static constexpr std::size_t kCount = 4;
};

template <class L>
[[gnu::always_inline]] inline L splat(double v) {
    if constexpr (std::is_same_v<L, Half>) {
        return Half{v, v};
    } else {
        return {Half{v, v}, Half{v, v}};
    }
}
template <class B>
[[gnu::always_inline]] inline B splat_bits(std::uint64_t v) {
    if constexpr (std::is_same_v<B, HalfBits>) {
        return HalfBits{v, v};
    } else {
        return {HalfBits{v, v}, HalfBits{v, v}};
    }
}
// bit reinterpretations (GCC's casts between vectors of the same size)
[[gnu::always_inline]] inline Half as_lanes(HalfBits b) { return (Half)b; }
[[gnu::always_inline]] inline Lanes as_lanes(Bits b) { return {(Half)b.lo, (Half)b.hi}; }
[[gnu::always_inline]] inline HalfBits as_bits(Half l) { return (HalfBits)l; }
[[gnu::always_inline]] inline Bits as_bits(Lanes l) { return {(HalfBits)l.lo, (HalfBits)l.hi}; }
[[gnu::always_inline]] inline HalfBits mask_bits(HalfMask m) { return (HalfBits)m; }
[[gnu::always_inline]] inline Bits mask_bits(Mask m) { return {(HalfBits)m.lo, (HalfBits)m.hi}; }
// mask ? a : b per lane
template <class L, class M>
[[gnu::always_inline]] inline L select(M mask, L a, L b) {
    const auto m = mask_bits(mask);
    return as_lanes((as_bits(a) & m) | (as_bits(b) & ~m));
}

// 1.5 * 2^52: adding it rounds a double below 2^51 in magnitude to an integer, held in the
// low bits of the sum
constexpr double kRoundingShift = 6755399441055744.0;
constexpr double kLn2Hi = 6.93147180369123816490e-01;  // ln 2 in its upper 32 bits
constexpr double kLn2Lo = 1.90821492927058770002e-10;  // the rest of ln 2

// e^x: x = k ln 2 + r with |r| <= ln 2 / 2, e^r from a rational approximation of degree 5
// in r^2, then scaled by 2^k through the exponent bits.
template <class Lanes>
[[gnu::always_inline]] inline Lanes exp_lanes(Lanes x) {
    using Mask = typename LaneTypes<Lanes>::M;
    using Bits = typename LaneTypes<Lanes>::B;
    constexpr double kInvLn2 = 1.44269504088896338700e+00;
    constexpr double kP1 = 1.66666666666666019037e-01;
    constexpr double kP2 = -2.77777777770155933842e-03;
    constexpr double kP3 = 6.61375632143793436117e-05;
    constexpr double kP4 = -1.65339022054652515390e-06;
    constexpr double kP5 = 4.13813679705723846039e-08;
    constexpr double kOverflow = 7.09782712893383973096e+02;  // ln(largest double)
    constexpr double kFlush = -708.0;  // e^x leaves the normal range a little below
    const Mask nan = x != x;
    const Mask over = x > kOverflow;
    const Mask under = x < kFlush;
    const Lanes xc = select(over | under | nan, splat<Lanes>(0.0), x);
    const Lanes shifted = xc * kInvLn2 + kRoundingShift;
    const Lanes k = shifted - kRoundingShift;
    const Lanes hi = xc - k * kLn2Hi;
    const Lanes lo = k * kLn2Lo;
    const Lanes r = hi - lo;
    const Lanes z = r * r;
    const Lanes c = r - z * (kP1 + z * (kP2 + z * (kP3 + z * (kP4 + z * kP5))));
    const Lanes y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
    // 2^(k - 1) from its exponent bits (k - 1 is -1022 .. 1023 here), then y * 2 * 2^(k - 1),
    // exact unless it overflows
    const Bits k_bits = as_bits(shifted) - as_bits(splat<Lanes>(kRoundingShift));
    const Lanes scale = as_lanes((k_bits + splat_bits<Bits>(1022)) << 52);
    Lanes result = (y + y) * scale;
    result = select(over, splat<Lanes>(std::numeric_limits<double>::infinity()), result);
    result = select(under, splat<Lanes>(0.0), result);
    return select(nan, x, result);
}

// ln x: x = 2^e m with sqrt(1/2) <= m < sqrt(2), f = m - 1, s = f / (2 + f), and
// ln(1 + f) = f - f^2/2 + s (f^2/2 + R(s^2)) with R a polynomial of degree 7.
template <class Lanes>
[[gnu::always_inline]] inline Lanes log_lanes(Lanes x) {
    using Mask = typename LaneTypes<Lanes>::M;
    using Bits = typename LaneTypes<Lanes>::B;
    constexpr double kLg1 = 6.666666666666735130e-01;
    constexpr double kLg2 = 3.999999999940941908e-01;
    constexpr double kLg3 = 2.857142874366239149e-01;
    constexpr double kLg4 = 2.222219843214978396e-01;
    constexpr double kLg5 = 1.818357216161805012e-01;
    constexpr double kLg6 = 1.531383769920937332e-01;
    constexpr double kLg7 = 1.479819860511658591e-01;
    constexpr double kSmallest = 2.2250738585072014e-308;  // smallest normal double
    constexpr double kTwo54 = 18014398509481984.0;
    const Mask subnormal = x < kSmallest;
    const Lanes xs = select(subnormal, x * kTwo54, x);
    const Bits bits = as_bits(xs);
    // the exponent of m is 0 (m in [1, 2)) or -1 (m in [sqrt(1/2), 1)): adding 0x95f64 to
    // the upper 20 bits of the mantissa carries into bit 20 from 0x6a09c on, where the
    // mantissa reaches sqrt(2)'s (0x6a09e...) to within 2^-19
    const Bits high = (bits >> 32) & splat_bits<Bits>(0x000fffff);
    const Bits carry = ((high + splat_bits<Bits>(0x95f64)) >> 20) & splat_bits<Bits>(1);
    const Bits exponent = ((bits >> 52) & splat_bits<Bits>(0x7ff)) - splat_bits<Bits>(1023) + carry -
                          (mask_bits(subnormal) & splat_bits<Bits>(54));
    const Bits m_bits = (bits & splat_bits<Bits>(0x000fffffffffffff)) |
                        ((splat_bits<Bits>(1023) - carry) << 52);
    const Lanes f = as_lanes(m_bits) - 1.0;
    const Lanes dk = as_lanes(exponent + as_bits(splat<Lanes>(kRoundingShift))) - kRoundingShift;
    const Lanes s = f / (2.0 + f);
    const Lanes z = s * s;
    const Lanes w = z * z;
    const Lanes t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
    const Lanes t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
    const Lanes r = t2 + t1;
    const Lanes hfsq = 0.5 * f * f;
    Lanes result = dk * kLn2Hi - ((hfsq - (s * (hfsq + r) + dk * kLn2Lo)) - f);
    // 0, negative numbers, +inf and NaN
    result = select(x == 0.0, splat<Lanes>(-std::numeric_limits<double>::infinity()), result);
    result = select(x == std::numeric_limits<double>::infinity(), x, result);
    return select((x < 0.0) | (x != x), splat<Lanes>(std::numeric_limits<double>::quiet_NaN()), result);
}

// ln(1 + e) per lane, 0 where 1 + e rounds to 1
template <class Lanes>
[[gnu::always_inline]] inline Lanes log_one_plus_lanes(Lanes e) {
    const Lanes t = 1.0 + e;
    return select(t == 1.0, splat<Lanes>(0.0), log_lanes(t));
}

}  // namespace

TriodeCurrents KorenTriode::evaluate(const TriodeParams& p, double vpk, double vgk) {
    return evaluate(TriodeLaw::of(p), vpk, vgk);
}

TriodeCurrents KorenTriode::evaluate(const TriodeLaw& law, double vpk, double vgk) {
    TriodeCurrents out;
    evaluate_batch(&law, &vpk, &vgk, &out, 1);
    return out;
}

// The triode law for `used` triodes from `first` on, in lanes of type Lanes.
template <class Lanes>
[[gnu::always_inline]] inline void triode_lanes(const TriodeLaw* laws, const double* vpk_in,
                                                const double* vgk_in, TriodeCurrents* out,
                                                std::size_t first, std::size_t used) {
    using Mask = typename LaneTypes<Lanes>::M;
    // unused lanes repeat the first triode
    Lanes vpk, vgk, kp, kvb, inv_mu, inv_kp, zero_kp, ex, kg1;
    for (std::size_t i = 0; i < LaneTypes<Lanes>::kCount; ++i) {
        const std::size_t k = first + (i < used ? i : 0);
        const TriodeLaw& law = laws[k];
        vpk[i] = vpk_in[k];
        vgk[i] = vgk_in[k];
        kp[i] = law.params.kp;
        kvb[i] = law.params.kvb;
        inv_mu[i] = law.inv_mu;
        inv_kp[i] = law.inv_kp;
        zero_kp[i] = law.zero_kp;
        ex[i] = law.params.ex;
        kg1[i] = law.params.kg1;
    }
    const Lanes zero = splat<Lanes>(0.0);
    const Lanes one = splat<Lanes>(1.0);
    const Lanes limit = splat<Lanes>(kSoftplusLimit);

    Lanes root = kvb + vpk * vpk;
    for (std::size_t i = 0; i < LaneTypes<Lanes>::kCount; ++i) root[i] = std::sqrt(root[i]);
    const Lanes a = kp * (inv_mu + vgk / root);
    const Lanes u = (vgk - kGridOnsetVolts) / kGridSlopeVolts;
    // softplus of a, held at the limit with zero slope above it
    const Mask a_below = a <= limit;
    const Lanes ea = exp_lanes(select(a_below, a, zero));
    const Lanes s = select(a_below, log_one_plus_lanes(ea), limit);
    const Lanes ds_da = select(a_below, ea / (one + ea), zero);
    // grid current: softplus of u, the same way
    const Mask u_above = u > limit;
    const Lanes eu = exp_lanes(select(u_above, zero, u));
    const Lanes ig = select(u_above, splat<Lanes>(kGridCurrentScale * kSoftplusLimit),
                            kGridCurrentScale * log_one_plus_lanes(eu));
    const Lanes dig_dvgk =
        select(u_above, zero, kGridCurrentScale * (eu / (one + eu)) / kGridSlopeVolts);
    // a by vgk and by vpk
    const Lanes da_dvgk = kp / root;
    const Lanes da_dvpk = -kp * vgk * vpk / (root * root * root);

    const Lanes vpk_pos = select(vpk < zero, zero, vpk);
    const Lanes dpos_kp = select(vpk > zero, inv_kp, zero_kp);  // d max(vpk, 0) / dvpk / kp
    const Lanes e1 = vpk_pos / kp * s;
    // plate current e1^ex / kg1 where e1 > 0, as exp(ex ln e1)
    const Mask conducting = e1 > zero;
    const Lanes e1_safe = select(conducting, e1, one);
    const Lanes ip = exp_lanes(ex * log_lanes(e1_safe)) / kg1;
    const Lanes de1_dvpk = dpos_kp * s + vpk_pos / kp * ds_da * da_dvpk;
    const Lanes de1_dvgk = vpk_pos / kp * ds_da * da_dvgk;
    const Lanes dip_de1 = ex * ip / e1_safe;
    const Lanes dip_dvpk = select(conducting, dip_de1 * de1_dvpk, zero);
    const Lanes dip_dvgk = select(conducting, dip_de1 * de1_dvgk, zero);
    const Lanes ip_out = select(conducting, ip, zero);
    for (std::size_t i = 0; i < used; ++i) {
        TriodeCurrents& o = out[first + i];
        o.ip = ip_out[i];
        o.ig = ig[i];
        o.dip_dvpk = dip_dvpk[i];
        o.dip_dvgk = dip_dvgk[i];
        o.dig_dvpk = 0.0;
        o.dig_dvgk = dig_dvgk[i];
    }
}

void KorenTriode::evaluate_batch(const TriodeLaw* laws, const double* vpk_in,
                                 const double* vgk_in, TriodeCurrents* out, std::size_t count) {
    std::size_t first = 0;
    for (; first + 2 < count; first += kLanes) {
        triode_lanes<Lanes>(laws, vpk_in, vgk_in, out, first, std::min(kLanes, count - first));
    }
    if (first < count) triode_lanes<Half>(laws, vpk_in, vgk_in, out, first, count - first);
}

void lane_exp(const double* in, double* out) noexcept {
    Lanes x;
    for (std::size_t i = 0; i < KorenTriode::kLanes; ++i) x[i] = in[i];
    const Lanes y = exp_lanes<Lanes>(x);
    for (std::size_t i = 0; i < KorenTriode::kLanes; ++i) out[i] = y[i];
}

void lane_log(const double* in, double* out) noexcept {
    Lanes x;
    for (std::size_t i = 0; i < KorenTriode::kLanes; ++i) x[i] = in[i];
    const Lanes y = log_lanes<Lanes>(x);
    for (std::size_t i = 0; i < KorenTriode::kLanes; ++i) out[i] = y[i];
}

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

DiodeCurrent exp_diode_current(double saturation_amperes, double knee_volts, double slope_volts,
                               double v) {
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

}  // namespace kesmor::compressor

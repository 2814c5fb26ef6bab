#pragma once
// Hyperbolic tangent of a 32-bit float, computed through doubles with IEEE additions,
// multiplications, divisions and bit moves only (no FMA, no library call), so that every build
// level and every x86-64 machine gives the same bits. For the chamber's soft limit, which runs once
// per sample: inline, one short dependent chain (an exponential from a 32-entry table and a
// fifth-degree polynomial, one division) in place of the library's call chain.
//
// Accuracy: the double before the final rounding is within about 1e-13 relative of the exact
// value, so the float result is the correctly rounded one or its neighbour (within 1 ulp; the
// tests find it correctly rounded). tanh(+-inf) = +-1, tanh(-0) = -0, NaN gives NaN.

#include <bit>
#include <cstdint>

namespace kesmor::float_math {

namespace detail {

// 2^(j/32), j = 0..31, rounded to the nearest double.
inline constexpr double kExp2Table[32] = {
    0x1.0000000000000p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0, 0x1.172b83c7d517bp+0,
    0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0, 0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0,
    0x1.3dea64c123422p+0, 0x1.44e086061892dp+0, 0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0,
    0x1.6247eb03a5585p+0, 0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
    0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f090p+0, 0x1.a5503b23e255dp+0, 0x1.ae89f995ad3adp+0,
    0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0, 0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0,
    0x1.ea4afa2a490dap+0, 0x1.f50765b6e4540p+0,
};
// 32 / ln 2, and ln 2 / 32 split so that n * kLn2Over32Hi is exact for |n| < 2^21.
inline constexpr double kThirtyTwoOverLn2 = 0x1.71547652b82fep+5;
inline constexpr double kLn2Over32Hi = 0x1.62e42fee00000p-6;
inline constexpr double kLn2Over32Lo = 0x1.a39ef35793c76p-38;
// 1.5 * 2^52: adding it rounds a double of magnitude below 2^51 to an integer, which then stands
// in the low bits of the sum's pattern.
inline constexpr double kRoundMagic = 0x1.8p52;
inline constexpr std::uint64_t kRoundMagicBits = 0x4338000000000000u;
// e^t as a double, for |t| <= 700: t = n ln2/32 + r with
// |r| <= ln2/64, e^t = 2^(n/32) * e^r with e^r to the fifth power of r (remainder below 3e-15).
inline double exp_core(double t) noexcept {
    const double shifted = t * kThirtyTwoOverLn2 + kRoundMagic;
    const std::int64_t n_int = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(shifted) - kRoundMagicBits);
    const double n = shifted - kRoundMagic;
    const double r = (t - n * kLn2Over32Hi) - n * kLn2Over32Lo;
    const double r2 = r * r;
    const double p = (1.0 + r) + r2 * ((0.5 + r * (1.0 / 6.0)) + r2 * ((1.0 / 24.0) + r * (1.0 / 120.0)));
    // n's low 5 bits pick the table entry, the rest is the power of two.
    const std::uint64_t exponent = static_cast<std::uint64_t>((n_int >> 5) + 1023) & 0x7ffu;
    const double scale = std::bit_cast<double>(exponent << 52);
    return (kExp2Table[static_cast<std::uint64_t>(n_int) & 31u] * scale) * p;
}

}  // namespace detail

// tanh x: an odd series near zero, 1 - 2 / (e^(2|x|) + 1) beyond, +-1 from 9.5 on (where tanh
// rounds to 1 as a float); NaN gives NaN.
inline float tanh(float x) noexcept {
    const double a = static_cast<double>(x < 0.0f ? -x : x);
    double t;
    if (a < 0.0625) {
        // tanh a = a (1 - a^2/3 + 2a^4/15 - 17a^6/315 + 62a^8/2835 - ...), remainder below 1e-14
        const double a2 = a * a;
        t = a + a * a2 * ((-1.0 / 3.0 + a2 * (2.0 / 15.0)) + (a2 * a2) * (-17.0 / 315.0 + a2 * (62.0 / 2835.0)));
    } else if (a < 9.5) {
        t = 1.0 - 2.0 / (detail::exp_core(a + a) + 1.0);
    } else {
        if (x != x) return x;
        t = 1.0;
    }
    const float r = static_cast<float>(t);
    return std::bit_cast<std::int32_t>(x) < 0 ? -r : r;  // -0 keeps its sign
}

}  // namespace kesmor::float_math

#pragma once
// Exponential, logarithm and power of two or four doubles at once (or of two such vectors
// joined side by side), written with GCC vector extensions. Every lane runs the same IEEE operations (additions, multiplications, divisions,
// square roots, bit moves and loads from constant tables, no FMA, no library call), so a
// build for any x86-64 level gives the same bits: the baseline runs a four-lane vector as two
// SSE2 pairs, AVX as one register. Several independent evaluations (the triodes of one Newton
// pass) thus share one chain of vector operations instead of a chain of library calls each.
// The exponential takes 2^(j/128) from a table the compiler computes, which leaves a short
// polynomial: a short chain of dependent operations.
//
// Accuracy, measured against long double by the tests: exp within 1 ulp (about 0.51 at
// most), log within 1 ulp, pow within 1 ulp (about 0.72 at most, from 1e-200 to 1e200: its
// logarithm is carried as a sum of two doubles and the product with the exponent formed
// exactly). Special values
// follow the usual rules: NaN in gives NaN out, exp(+inf) = +inf, exp(-inf) = 0,
// log(0) = -inf, log(x < 0) = NaN, log(+inf) = +inf. Subnormal arguments and results are
// computed as such (no flushing of our own).

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The four-lane type is passed by value between inlined functions only; its calling
// convention without AVX does not matter. (GCC still prints a note about it at the first
// call of a translation unit; -Wno-psabi on the source silences that too.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kesmor::vector_math {

#define KESMOR_VECTOR_INLINE inline __attribute__((always_inline))

typedef double Double2 __attribute__((vector_size(16)));
typedef std::int64_t Int2 __attribute__((vector_size(16)));
typedef std::uint64_t Unsigned2 __attribute__((vector_size(16)));

KESMOR_VECTOR_INLINE Double2 sqrt(Double2 x) { return _mm_sqrt_pd(x); }
// a > b ? a : b and a < b ? a : b: b where either is NaN
KESMOR_VECTOR_INLINE Double2 max_of(Double2 a, Double2 b) { return _mm_max_pd(a, b); }
KESMOR_VECTOR_INLINE Double2 min_of(Double2 a, Double2 b) { return _mm_min_pd(a, b); }

#ifdef __AVX__
typedef double Double4 __attribute__((vector_size(32)));
typedef std::int64_t Int4 __attribute__((vector_size(32)));
typedef std::uint64_t Unsigned4 __attribute__((vector_size(32)));

KESMOR_VECTOR_INLINE Double4 sqrt(Double4 x) { return _mm256_sqrt_pd(x); }
KESMOR_VECTOR_INLINE Double4 max_of(Double4 a, Double4 b) { return _mm256_max_pd(a, b); }
KESMOR_VECTOR_INLINE Double4 min_of(Double4 a, Double4 b) { return _mm256_min_pd(a, b); }
#else
// Without AVX four lanes are two SSE2 pairs, written out here: the compiler would lower the
// comparisons of a 32-byte vector to scalar branches.
struct Int4 {
    Int2 lo, hi;
};
struct Unsigned4 {
    Unsigned2 lo, hi;
};
struct Double4 {
    Double2 lo{}, hi{};
    Double4() = default;
    KESMOR_VECTOR_INLINE Double4(Double2 l, Double2 h) : lo(l), hi(h) {}
    KESMOR_VECTOR_INLINE Double4(double a, double b, double c, double d) : lo{a, b}, hi{c, d} {}
    KESMOR_VECTOR_INLINE double operator[](std::size_t i) const { return i < 2 ? lo[i] : hi[i - 2]; }
};

#define KESMOR_PAIR_OPERATOR(T, OP, R)                                                    \
    KESMOR_VECTOR_INLINE R operator OP(T a, T b) { return {a.lo OP b.lo, a.hi OP b.hi}; } \
    KESMOR_VECTOR_INLINE R operator OP(T a, double b) { return {a.lo OP b, a.hi OP b}; }  \
    KESMOR_VECTOR_INLINE R operator OP(double a, T b) { return {a OP b.lo, a OP b.hi}; }
KESMOR_PAIR_OPERATOR(Double4, +, Double4)
KESMOR_PAIR_OPERATOR(Double4, -, Double4)
KESMOR_PAIR_OPERATOR(Double4, *, Double4)
KESMOR_PAIR_OPERATOR(Double4, /, Double4)
KESMOR_PAIR_OPERATOR(Double4, <, Int4)
KESMOR_PAIR_OPERATOR(Double4, <=, Int4)
KESMOR_PAIR_OPERATOR(Double4, >, Int4)
KESMOR_PAIR_OPERATOR(Double4, >=, Int4)
KESMOR_PAIR_OPERATOR(Double4, ==, Int4)
KESMOR_PAIR_OPERATOR(Double4, !=, Int4)
#undef KESMOR_PAIR_OPERATOR
KESMOR_VECTOR_INLINE Double4 operator-(Double4 a) { return {-a.lo, -a.hi}; }
KESMOR_VECTOR_INLINE Unsigned4 operator+(Unsigned4 a, Unsigned4 b) { return {a.lo + b.lo, a.hi + b.hi}; }
KESMOR_VECTOR_INLINE Unsigned4 operator-(Unsigned4 a, Unsigned4 b) { return {a.lo - b.lo, a.hi - b.hi}; }
KESMOR_VECTOR_INLINE Unsigned4 operator+(Unsigned4 a, std::uint64_t b) { return {a.lo + b, a.hi + b}; }
KESMOR_VECTOR_INLINE Unsigned4 operator-(Unsigned4 a, std::uint64_t b) { return {a.lo - b, a.hi - b}; }
KESMOR_VECTOR_INLINE Unsigned4 operator&(Unsigned4 a, std::uint64_t b) { return {a.lo & b, a.hi & b}; }
KESMOR_VECTOR_INLINE Unsigned4 operator<<(Unsigned4 a, int n) { return {a.lo << n, a.hi << n}; }
KESMOR_VECTOR_INLINE Unsigned4 operator>>(Unsigned4 a, int n) { return {a.lo >> n, a.hi >> n}; }
KESMOR_VECTOR_INLINE Double4 sqrt(Double4 x) { return {sqrt(x.lo), sqrt(x.hi)}; }
KESMOR_VECTOR_INLINE Double4 max_of(Double4 a, Double4 b) { return {max_of(a.lo, b.lo), max_of(a.hi, b.hi)}; }
KESMOR_VECTOR_INLINE Double4 min_of(Double4 a, Double4 b) { return {min_of(a.lo, b.lo), min_of(a.hi, b.hi)}; }
#endif

// Two vectors side by side as one (four lanes beside two, say): every operation is the same
// operation on both halves, lane by lane, one right after the other, so that the processor
// runs the two chains of dependent operations interleaved. Its lanes are the first half's,
// then the second's.
template <class Lo, class Hi>
struct Joined {
    Lo lo{};
    Hi hi{};
};

template <class V>
struct IsJoined : std::false_type {};
template <class Lo, class Hi>
struct IsJoined<Joined<Lo, Hi>> : std::true_type {};

// the lanes of a vector
template <class V>
struct LaneCount {
    static constexpr std::size_t value = sizeof(V) / sizeof(double);
};
template <class Lo, class Hi>
struct LaneCount<Joined<Lo, Hi>> {
    static constexpr std::size_t value = LaneCount<Lo>::value + LaneCount<Hi>::value;
};
template <class V>
inline constexpr std::size_t kLanes = LaneCount<V>::value;

// lane i
template <class Lo, class Hi>
KESMOR_VECTOR_INLINE double lane(Joined<Lo, Hi> v, std::size_t i) {
    return i < kLanes<Lo> ? v.lo[i] : v.hi[i - kLanes<Lo>];
}

#define KESMOR_JOINED_OPERATOR(OP)                                                                 \
    template <class Lo, class Hi>                                                                  \
    KESMOR_VECTOR_INLINE auto operator OP(Joined<Lo, Hi> a, Joined<Lo, Hi> b) {                    \
        return Joined<decltype(a.lo OP b.lo), decltype(a.hi OP b.hi)>{a.lo OP b.lo, a.hi OP b.hi}; \
    }                                                                                              \
    template <class Lo, class Hi, class S, class = std::enable_if_t<std::is_arithmetic_v<S>>>      \
    KESMOR_VECTOR_INLINE auto operator OP(Joined<Lo, Hi> a, S b) {                                 \
        return Joined<decltype(a.lo OP b), decltype(a.hi OP b)>{a.lo OP b, a.hi OP b};             \
    }                                                                                              \
    template <class Lo, class Hi, class S, class = std::enable_if_t<std::is_arithmetic_v<S>>>      \
    KESMOR_VECTOR_INLINE auto operator OP(S a, Joined<Lo, Hi> b) {                                 \
        return Joined<decltype(a OP b.lo), decltype(a OP b.hi)>{a OP b.lo, a OP b.hi};             \
    }
KESMOR_JOINED_OPERATOR(+)
KESMOR_JOINED_OPERATOR(-)
KESMOR_JOINED_OPERATOR(*)
KESMOR_JOINED_OPERATOR(/)
KESMOR_JOINED_OPERATOR(&)
KESMOR_JOINED_OPERATOR(<)
KESMOR_JOINED_OPERATOR(<=)
KESMOR_JOINED_OPERATOR(>)
KESMOR_JOINED_OPERATOR(>=)
KESMOR_JOINED_OPERATOR(==)
KESMOR_JOINED_OPERATOR(!=)
#undef KESMOR_JOINED_OPERATOR
template <class Lo, class Hi>
KESMOR_VECTOR_INLINE Joined<Lo, Hi> operator-(Joined<Lo, Hi> a) {
    return {-a.lo, -a.hi};
}
template <class Lo, class Hi>
KESMOR_VECTOR_INLINE Joined<Lo, Hi> operator<<(Joined<Lo, Hi> a, int n) {
    return {a.lo << n, a.hi << n};
}
template <class Lo, class Hi>
KESMOR_VECTOR_INLINE Joined<Lo, Hi> operator>>(Joined<Lo, Hi> a, int n) {
    return {a.lo >> n, a.hi >> n};
}
template <class Lo, class Hi>
KESMOR_VECTOR_INLINE Joined<Lo, Hi> sqrt(Joined<Lo, Hi> x) {
    return {sqrt(x.lo), sqrt(x.hi)};
}
template <class Lo, class Hi>
KESMOR_VECTOR_INLINE Joined<Lo, Hi> max_of(Joined<Lo, Hi> a, Joined<Lo, Hi> b) {
    return {max_of(a.lo, b.lo), max_of(a.hi, b.hi)};
}
template <class Lo, class Hi>
KESMOR_VECTOR_INLINE Joined<Lo, Hi> min_of(Joined<Lo, Hi> a, Joined<Lo, Hi> b) {
    return {min_of(a.lo, b.lo), min_of(a.hi, b.hi)};
}

// the lane masks (-1 for true, 0 for false) and the bit patterns of a vector of doubles
template <class V>
using Mask = decltype(V{} < V{});
// unsigned, so that their arithmetic wraps
template <class V>
struct BitsOf {
    using type = std::conditional_t<sizeof(V) == 16, Unsigned2, Unsigned4>;
};
template <class Lo, class Hi>
struct BitsOf<Joined<Lo, Hi>> {
    using type = Joined<typename BitsOf<Lo>::type, typename BitsOf<Hi>::type>;
};
template <class V>
using Bits = typename BitsOf<V>::type;

template <class V>
KESMOR_VECTOR_INLINE V splat(double x) {
    return V{} + x;
}
// V's lanes from and to doubles in memory
template <class V>
KESMOR_VECTOR_INLINE V load(const double* p) {
#ifndef __AVX__
    if constexpr (sizeof(V) == 32) {
        return {load<Double2>(p), load<Double2>(p + 2)};
    } else
#endif
    {
        V v;
        __builtin_memcpy(&v, p, sizeof(V));
        return v;
    }
}
template <class V>
KESMOR_VECTOR_INLINE void store(V v, double* p) {
#ifndef __AVX__
    if constexpr (sizeof(V) == 32) {
        store(v.lo, p);
        store(v.hi, p + 2);
    } else
#endif
    {
        __builtin_memcpy(p, &v, sizeof(V));
    }
}
template <class V>
KESMOR_VECTOR_INLINE Bits<V> bits_of(V x) {
    if constexpr (IsJoined<V>::value) {
        return {bits_of(x.lo), bits_of(x.hi)};
    } else {
        return __builtin_bit_cast(Bits<V>, x);
    }
}
template <class V>
KESMOR_VECTOR_INLINE V from_bits(Bits<V> b) {
    if constexpr (IsJoined<V>::value) {
        return {from_bits<decltype(V::lo)>(b.lo), from_bits<decltype(V::hi)>(b.hi)};
    } else {
        return __builtin_bit_cast(V, b);
    }
}
// a where the mask is set, b elsewhere
template <class V>
KESMOR_VECTOR_INLINE V select(Mask<V> m, V a, V b) {
    if constexpr (IsJoined<V>::value) {
        return {select<decltype(V::lo)>(m.lo, a.lo, b.lo), select<decltype(V::hi)>(m.hi, a.hi, b.hi)};
    } else
#ifndef __AVX__
        if constexpr (sizeof(V) == 32) {
        return {m.lo ? a.lo : b.lo, m.hi ? a.hi : b.hi};
    } else
#endif
    {
        return m ? a : b;
    }
}

// whether the mask is set in every lane
template <class V>
KESMOR_VECTOR_INLINE bool all_lanes(Mask<V> m) {
    if constexpr (IsJoined<V>::value) {
        return all_lanes<decltype(V::lo)>(m.lo) && all_lanes<decltype(V::hi)>(m.hi);
    } else if constexpr (sizeof(V) == 16) {
        return _mm_movemask_pd(__builtin_bit_cast(Double2, m)) == 3;
    } else {
#ifdef __AVX__
        return _mm256_movemask_pd(__builtin_bit_cast(Double4, m)) == 15;
#else
        return (_mm_movemask_pd(__builtin_bit_cast(Double2, m.lo)) &
                _mm_movemask_pd(__builtin_bit_cast(Double2, m.hi))) == 3;
#endif
    }
}

// the lanes of V from a table: get(index) for each lane's index, loaded one by one
template <class V, class Get>
KESMOR_VECTOR_INLINE V lookup(Bits<V> index, Get get) {
    if constexpr (IsJoined<V>::value) {
        return {lookup<decltype(V::lo)>(index.lo, get), lookup<decltype(V::hi)>(index.hi, get)};
    } else
#ifndef __AVX__
        if constexpr (sizeof(V) == 32) {
        return {lookup<Double2>(index.lo, get), lookup<Double2>(index.hi, get)};
    } else
#endif
        if constexpr (sizeof(V) == 16) {
        return V{get(index[0]), get(index[1])};
    } else {
        return V{get(index[0]), get(index[1]), get(index[2]), get(index[3])};
    }
}

namespace detail {

// 1.5 * 2^52: adding it rounds a double of magnitude below 2^51 to an integer, which then
// stands in the low bits of the sum's pattern
inline constexpr double kRoundMagic = 6755399441055744.0;
inline constexpr std::uint64_t kRoundMagicBits = 0x4338000000000000;
inline constexpr double kLog2e = 1.4426950408889634;
// ln 2 split so that k * kLn2Hi is exact for |k| < 2^21
inline constexpr double kLn2Hi = 6.93147180369123816490e-01;
inline constexpr double kLn2Lo = 1.90821492927058770002e-10;
// beyond these, e^x is +inf or 0 in any case; the clamp keeps the exponent bits in range
inline constexpr double kExpLowest = -760.0;
inline constexpr double kExpHighest = 720.0;
// 2^27 + 1, the Veltkamp split of a double into two halves of 26 bits
inline constexpr double kSplitter = 134217729.0;

// Double-double arithmetic for the tables below, evaluated by the compiler: a value is
// hi + lo with |lo| at most half an ulp of hi, about 106 bits.
namespace table_arithmetic {
struct Dd {
    double hi, lo;
};
constexpr Dd quick_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}
constexpr Dd two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}
constexpr Dd two_product(double a, double b) {
    const double p = a * b;
    const double ta = kSplitter * a, ah = ta - (ta - a), al = a - ah;
    const double tb = kSplitter * b, bh = tb - (tb - b), bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}
constexpr Dd add(Dd a, Dd b) {
    Dd s = two_sum(a.hi, b.hi);
    const Dd t = two_sum(a.lo, b.lo);
    s = quick_sum(s.hi, s.lo + t.hi);
    return quick_sum(s.hi, s.lo + t.lo);
}
constexpr Dd mul(Dd a, Dd b) {
    const Dd p = two_product(a.hi, b.hi);
    return quick_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}
constexpr Dd div(Dd a, Dd b) {
    const double q1 = a.hi / b.hi;
    Dd r = add(a, mul({-q1, 0.0}, b));
    const double q2 = r.hi / b.hi;
    r = add(r, mul({-q2, 0.0}, b));
    const double q3 = r.hi / b.hi;
    return add(quick_sum(q1, q2), {q3, 0.0});
}
inline constexpr Dd kLn2{6.93147180559945286227e-01, 2.31904681384629955842e-17};
}  // namespace table_arithmetic

// e^x = 2^(k / N) e^r with |r| <= ln 2 / (2N): 2^(j / N) for j = k mod N from a table, 2^(k
// div N) from exponent bits, and e^r - 1 a short polynomial
inline constexpr std::size_t kExpTableBits = 7;
inline constexpr std::size_t kExpTableSize = std::size_t{1} << kExpTableBits;
inline constexpr double kExpInvLn2N = kLog2e * kExpTableSize;
// ln 2 / N split so that k * kExpLn2HiN is exact for |k| < 2^21
inline constexpr double kExpLn2HiN = kLn2Hi / kExpTableSize;
inline constexpr double kExpLn2LoN = kLn2Lo / kExpTableSize;
// 1 / j! for j = 2..5: e^r - 1 - r - C2 r^2 - ... - C5 r^5 is below 2^-60 for |r| <= ln 2 / 256
inline constexpr double kExpC2 = 1.0 / 2.0;
inline constexpr double kExpC3 = 1.0 / 6.0;
inline constexpr double kExpC4 = 1.0 / 24.0;
inline constexpr double kExpC5 = 1.0 / 120.0;

// One row per j: 2^(j / N) = T (1 + tail) to about 2^-106, T a double, tail its relative
// rest; and T's bit pattern less j << (52 - 7), so that adding k << (52 - 7) for any k = j
// mod N gives the pattern of T 2^(k div N) (held as a double's bits).
struct ExpRow {
    double tail;
    double scale_bits;
};
constexpr std::array<ExpRow, kExpTableSize> exp_table() {
    using namespace table_arithmetic;
    std::array<ExpRow, kExpTableSize> rows{};
    for (std::size_t j = 0; j < kExpTableSize; ++j) {
        // e^t with t = j ln 2 / N, its Taylor series to far below 2^-106
        const Dd t = mul(kLn2, {static_cast<double>(j) / kExpTableSize, 0.0});
        Dd sum{1.0, 0.0};
        Dd term{1.0, 0.0};
        for (int n = 1; n <= 30; ++n) {
            term = div(mul(term, t), {static_cast<double>(n), 0.0});
            sum = add(sum, term);
        }
        const std::uint64_t bits =
            __builtin_bit_cast(std::uint64_t, sum.hi) - (std::uint64_t{j} << (52 - kExpTableBits));
        rows[j] = {sum.lo / sum.hi, __builtin_bit_cast(double, bits)};
    }
    return rows;
}
inline constexpr std::array<ExpRow, kExpTableSize> kExpTable = exp_table();

// log(1 + f) = f - f^2 / 2 + s * (f^2 / 2 + R(s^2)) with s = f / (2 + f), R a minimax fit of
// 2 atanh(s) / s - 2 on the reduced range
inline constexpr double kLogLg1 = 6.666666666666735130e-01;
inline constexpr double kLogLg2 = 3.999999999940941908e-01;
inline constexpr double kLogLg3 = 2.857142874366239149e-01;
inline constexpr double kLogLg4 = 2.222219843214978396e-01;
inline constexpr double kLogLg5 = 1.818357216161805012e-01;
inline constexpr double kLogLg6 = 1.531383769920937332e-01;
inline constexpr double kLogLg7 = 1.479819860511658591e-01;
inline constexpr double kSmallestNormal = 2.2250738585072014e-308;  // 2^-1022
inline constexpr double kSubnormalScale = 18014398509481984.0;      // 2^54
// moves the mantissa range [sqrt(2)/2, sqrt(2)) to the exponent of 1
inline constexpr std::uint64_t kLogShift = 0x3ff0000000000000 - 0x3fe6a09e00000000;
inline constexpr std::uint64_t kMantissaMask = 0x000fffffffffffff;
inline constexpr std::uint64_t kSqrtHalfBits = 0x3fe6a09e00000000;

// 2^n for an integer n in [-1022, 1023], given as the pattern of n + kRoundMagic
template <class V>
KESMOR_VECTOR_INLINE V power_of_two(Bits<V> n_bits) {
    return from_bits<V>((n_bits - kRoundMagicBits + 1023) << 52);
}

// e^(x + tail) for a tail far below ulp(x) (0 for plain e^x)
template <class V>
KESMOR_VECTOR_INLINE V exp_with_tail(V x, V tail, bool has_tail) {
    // NaN passes both unchanged
    const V xc = min_of(splat<V>(kExpHighest), max_of(splat<V>(kExpLowest), x));
    // x = k ln 2 / N + r
    const V shifted = xc * kExpInvLn2N + kRoundMagic;
    const V k = shifted - kRoundMagic;
    V r = (xc - k * kExpLn2HiN) - k * kExpLn2LoN;
    if (has_tail) r = r + tail;
    // 2^(k div N) as 2^(k div N - h) 2^h with h about half of it, so that results down in the
    // subnormal range are rounded once and the exponent bits never leave their range
    const Bits<V> k_bits = bits_of(shifted);
    const Bits<V> h_bits = bits_of(k * (0.5 / kExpTableSize) + kRoundMagic);
    const Bits<V> j = k_bits & (kExpTableSize - 1);
    const V row_tail = lookup<V>(j, [](std::uint64_t i) { return kExpTable[i].tail; });
    const Bits<V> row_bits = bits_of(lookup<V>(j, [](std::uint64_t i) { return kExpTable[i].scale_bits; }));
    const V scale = from_bits<V>((row_bits + (k_bits << (52 - kExpTableBits))) - ((h_bits - kRoundMagicBits) << 52));
    const V scale2 = power_of_two<V>(h_bits);
    const V r2 = r * r;
    const V tmp = ((row_tail + r) + r2 * (kExpC2 + r * kExpC3)) + (r2 * r2) * (kExpC4 + r * kExpC5);
    return (scale + scale * tmp) * scale2;
}

// ln x for x > 0 finite (normal only, unless kSubnormals): its rounded value, and with lo
// the rest of the sum too, so that hi + lo carries about 2^-55 relative. Without lo the sum
// is taken in the order of the plain logarithm.
template <class V, bool kSubnormals>
KESMOR_VECTOR_INLINE V log_parts(V x, V* lo) {
    V xs = x;
    V k_offset{};
    if constexpr (kSubnormals) {
        const Mask<V> subnormal = x < kSmallestNormal;
        xs = select<V>(subnormal, x * kSubnormalScale, x);
        k_offset = select<V>(subnormal, splat<V>(54.0), V{});
    }
    const Bits<V> shifted = bits_of(xs) + kLogShift;
    // the exponent, as a double, through the integer-in-the-low-bits pattern
    const Bits<V> exponent = shifted >> 52;
    V k = from_bits<V>(exponent + kRoundMagicBits) - (kRoundMagic + 1023.0);
    if constexpr (kSubnormals) k = k - k_offset;
    const V m = from_bits<V>((shifted & kMantissaMask) + kSqrtHalfBits);
    const V f = m - 1.0;

    const V hfsq = 0.5 * f * f;
    // 2 + f is m + 1 to the bit (f = m - 1 is exact), without waiting for f
    const V s = f / (m + 1.0);
    const V z = s * s;
    const V w = z * z;
    // both halves of R in w and w^2 rather than nested, for a shorter chain
    const V w2 = w * w;
    const V t1 = w * ((kLogLg2 + w * kLogLg4) + w2 * kLogLg6);
    const V t2 = z * ((kLogLg1 + w * kLogLg3) + w2 * (kLogLg5 + w * kLogLg7));
    const V rsum = t2 + t1;
    // s (hfsq + R) + k ln2_lo - hfsq, the part without R summed while R is formed
    const V c = s * rsum + ((s * hfsq + k * kLn2Lo) - hfsq);
    if (lo == nullptr) return (c + f) + k * kLn2Hi;
    // k ln2_hi (exact) + f + c, with the rounding errors of both sums kept: |k ln2_hi| >= |f|
    // unless k = 0, and |f + k ln2_hi| > |c|, so the fast two-sum applies to both
    const V big = k * kLn2Hi;
    const V sum0 = big + f;
    const V err0 = f - (sum0 - big);
    const V hi = sum0 + c;
    *lo = (c - (hi - sum0)) + err0;
    return hi;
}

// the special values of the logarithm, from its argument
template <class V>
KESMOR_VECTOR_INLINE V log_special(V x, V value) {
    constexpr double kInf = __builtin_inf();
    V out = select<V>(x == kInf, splat<V>(kInf), value);
    out = select<V>(x == 0.0, splat<V>(-kInf), out);
    out = select<V>(x < 0.0, splat<V>(__builtin_nan("")), out);
    return select<V>(x != x, x, out);
}

}  // namespace detail

// e^x
template <class V>
KESMOR_VECTOR_INLINE V exp(V x) {
    return detail::exp_with_tail(x, V{}, false);
}

// ln x
template <class V>
KESMOR_VECTOR_INLINE V log(V x) {
    return detail::log_special(x, detail::log_parts<V, true>(x, nullptr));
}

// ln x for finite x >= 1, as the softplus ln(1 + e^a) takes it; NaN gives NaN. The same
// values as log(), without its checks for the arguments below 1 and infinity.
template <class V>
KESMOR_VECTOR_INLINE V log_from_one(V x) {
    // x - x is 0, or NaN for a NaN
    return detail::log_parts<V, false>(x, nullptr) + (x - x);
}

// ln x for finite x >= 1, the values of log_from_one(); other x (NaN, infinity) give values of
// no meaning, for lanes whose results are not used
template <class V>
KESMOR_VECTOR_INLINE V log_from_one_finite(V x) {
    return detail::log_parts<V, false>(x, nullptr);
}

// x^e = e^(e ln x) for finite x > 0 and a finite e > 0; other x give values of no meaning
// (for lanes whose results are not used). The product e * ln x is formed exactly (Veltkamp
// halves) so that only the logarithm's own error, not the rounding of the product, reaches
// the exponential.
template <class V>
KESMOR_VECTOR_INLINE V pow_positive_finite(V x, V e) {
    using namespace detail;
    V lo;
    const V hi = log_parts<V, true>(x, &lo);
    const V y = e * hi;
    const V e_big = e * kSplitter;
    const V e_h = e_big - (e_big - e);
    const V e_l = e - e_h;
    const V hi_big = hi * kSplitter;
    const V hi_h = hi_big - (hi_big - hi);
    const V hi_l = hi - hi_h;
    const V product_err = (((e_h * hi_h - y) + e_h * hi_l) + e_l * hi_h) + e_l * hi_l;
    return exp_with_tail(y, product_err + e * lo, true);
}

// x^e for x > 0 or +inf and a finite e > 0; a NaN x gives NaN
template <class V>
KESMOR_VECTOR_INLINE V pow_positive(V x, V e) {
    constexpr double kInf = __builtin_inf();
    return select<V>(x != x, x, select<V>(x == kInf, splat<V>(kInf), pow_positive_finite(x, e)));
}

#undef KESMOR_VECTOR_INLINE

}  // namespace kesmor::vector_math

#pragma GCC diagnostic pop

// The vector exponential, logarithm and power against long double, over the ranges the
// circuit laws use and beyond, and at the special values.

#include "kesmor/common/vector_math.hpp"

#include "argument_spread.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// four-lane vectors are passed between inlined functions only
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using kesmor::vector_math::Double2;
using kesmor::vector_math::Double4;
namespace vm = kesmor::vector_math;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

std::vector<double> spread(double lo, double hi, bool logarithmic, std::size_t n) {
    return kesmor::testing_support::spread<double>(lo, hi, logarithmic, n);
}

// the error of a double against a long double reference, in units of the double's last place
double ulp_error(double got, long double want) {
    const double w = static_cast<double>(want);
    if (std::isinf(w) && got == w) return 0.0;
    const double mag = std::fabs(w);
    const double ulp = std::nextafter(mag, kInf) - mag;
    return static_cast<double>(std::fabs(static_cast<long double>(got) - want) / static_cast<long double>(ulp));
}

// the largest error of got[i] against want(xs[i]) in long double, in ulp
template <class Want>
double worst_ulp(const std::vector<double>& xs, const std::vector<double>& got, Want want) {
    double worst = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        worst = std::max(worst, ulp_error(got[i], want(static_cast<long double>(xs[i]))));
    }
    return worst;
}

enum class Function { Exp, Log, Pow };

// four arguments at a time, as the laws call them (pow with the exponent e)
std::vector<double> apply4(const std::vector<double>& xs, Function f, double e = 0.0) {
    std::vector<double> out(xs.size());
    for (std::size_t i = 0; i < xs.size(); i += 4) {
        double lanes[4];
        for (std::size_t j = 0; j < 4; ++j) lanes[j] = xs[std::min(i + j, xs.size() - 1)];
        const Double4 v = vm::load<Double4>(lanes);
        const Double4 r = f == Function::Exp   ? vm::exp(v)
                          : f == Function::Log ? vm::log(v)
                                               : vm::pow_positive(v, Double4{} + e);
        for (std::size_t j = 0; j < 4 && i + j < xs.size(); ++j) out[i + j] = r[j];
    }
    return out;
}

struct Range {
    double lo, hi;
    bool logarithmic;
    double max_ulp;
};

TEST(VectorMath, ExpWithinOneUlp) {
    // the table's 2^(j/128) and the polynomial leave little more than the final rounding
    for (const Range r :
         {Range{-0.35, 0.35, false, 0.52}, Range{-1.0, 1.0, false, 0.52}, Range{-40.0, 40.0, false, 0.52},
          Range{-708.0, 709.7, false, 0.52}, Range{-200.0, -37.0, false, 0.52}, Range{-0.006, 0.006, false, 0.52}}) {
        const std::vector<double> xs = spread(r.lo, r.hi, r.logarithmic, 200001);
        const double worst = worst_ulp(xs, apply4(xs, Function::Exp), [](long double x) { return std::exp(x); });
        EXPECT_LE(worst, r.max_ulp) << "exp on [" << r.lo << ", " << r.hi << "]";
    }
    // subnormal results: within an ulp of the smallest subnormal step
    for (const double x : spread(-745.0, -708.5, false, 20001)) {
        const long double want = std::exp(static_cast<long double>(x));
        EXPECT_LE(std::fabs(static_cast<long double>(vm::exp(Double2{x, x})[0]) - want), 0x1p-1074L) << x;
    }
}

TEST(VectorMath, LogWithinOneUlp) {
    for (const Range r : {Range{1.0, 2.0, false, 1.0}, Range{1.0, 2.4e17, true, 1.0}, Range{0.7, 1.5, false, 1.0},
                          Range{1.0 - 1e-6, 1.0 + 1e-6, false, 1.0}, Range{1e-300, 1e300, true, 1.0},
                          Range{5e-324, 2.2e-308, true, 1.0}}) {
        const std::vector<double> xs = spread(r.lo, r.hi, r.logarithmic, 200001);
        const double worst = worst_ulp(xs, apply4(xs, Function::Log), [](long double x) { return std::log(x); });
        EXPECT_LE(worst, r.max_ulp) << "log on [" << r.lo << ", " << r.hi << "]";
    }
}

TEST(VectorMath, PowWithinOneUlpOverTheLawsRange) {
    struct PowRange {
        double lo, hi, e, max_ulp;
    };
    // the triodes' exponents, over the laws' range of E1 and far beyond
    for (const PowRange r :
         {PowRange{1e-3, 1e3, 1.348, 1.0}, PowRange{1e-3, 1e3, 1.4698, 1.0}, PowRange{0.5, 200.0, 1.5, 1.0},
          PowRange{1e-3, 1e3, 0.5, 1.0}, PowRange{1e-200, 1e200, 1.348, 1.0}}) {
        const std::vector<double> xs = spread(r.lo, r.hi, true, 200001);
        const double e = r.e;
        const double worst = worst_ulp(xs, apply4(xs, Function::Pow, e),
                                       [e](long double x) { return std::pow(x, static_cast<long double>(e)); });
        EXPECT_LE(worst, r.max_ulp) << "pow on [" << r.lo << ", " << r.hi << "] ^ " << e;
    }
}

TEST(VectorMath, SpecialValues) {
    struct Case {
        double x, exp, log;
    };
    const double denorm = std::numeric_limits<double>::denorm_min();
    for (const Case c :
         {Case{0.0, 1.0, -kInf}, Case{-0.0, 1.0, -kInf}, Case{1.0, std::exp(1.0), 0.0}, Case{kInf, kInf, kInf},
          Case{-kInf, 0.0, kNan}, Case{-1.0, std::exp(-1.0), kNan}, Case{800.0, kInf, std::log(800.0)},
          Case{-800.0, 0.0, kNan}, Case{denorm, 1.0, std::log(denorm)}, Case{kNan, kNan, kNan}}) {
        const double e = vm::exp(Double4{c.x, c.x, c.x, c.x})[2];
        const double l = vm::log(Double2{c.x, c.x})[1];
        if (std::isnan(c.exp)) {
            EXPECT_TRUE(std::isnan(e)) << c.x;
        } else if (std::isinf(c.exp)) {
            EXPECT_EQ(e, c.exp) << c.x;
        } else {
            EXPECT_NEAR(e, c.exp, 1e-15 * std::fabs(c.exp)) << c.x;
        }
        if (std::isnan(c.log)) {
            EXPECT_TRUE(std::isnan(l)) << c.x;
        } else {
            EXPECT_EQ(l, c.log) << c.x;
        }
    }
    // ln 1 is exactly 0, e^0 exactly 1: the softplus of a vanishing exponential is exactly 0
    EXPECT_EQ(vm::log(Double2{1.0, 1.0})[0], 0.0);
    EXPECT_EQ(vm::exp(Double2{0.0, -0.0})[1], 1.0);
    EXPECT_EQ(vm::exp(Double2{-37.0, -38.0})[0] + 1.0 == 1.0, std::exp(-37.0) + 1.0 == 1.0);
    // log_from_one: the values of log, and NaN for NaN
    for (const double x : {1.0, 1.0000001, 2.0, 3.5e17})
        EXPECT_EQ(vm::log_from_one(Double2{x, x})[0], vm::log(Double2{x, x})[0]);
    EXPECT_TRUE(std::isnan(vm::log_from_one(Double2{kNan, 1.0})[0]));
    // pow: NaN in gives NaN out, +inf to a positive power is +inf, 1^e is 1
    EXPECT_TRUE(std::isnan(vm::pow_positive(Double2{kNan, 2.0}, Double2{1.3, 1.3})[0]));
    EXPECT_EQ(vm::pow_positive(Double2{kInf, 2.0}, Double2{1.3, 1.3})[0], kInf);
    EXPECT_EQ(vm::pow_positive(Double2{3.0, 1.0}, Double2{1.0, 1.348})[1], 1.0);
    EXPECT_EQ(vm::pow_positive(Double2{1e-300, 1e300}, Double2{1.348, 1.348})[0], 0.0);
    EXPECT_EQ(vm::pow_positive(Double2{1e-300, 1e300}, Double2{1.348, 1.348})[1], kInf);
}

// A lane's result depends on its argument only: not on the lane, the width or the neighbours.
TEST(VectorMath, LanesAgreeAcrossWidths) {
    for (const double x : spread(1e-6, 1e6, true, 4001)) {
        const Double4 e4 = vm::exp(Double4{x, 1.0, -x, 3.0});
        const Double2 e2 = vm::exp(Double2{-x, x});
        EXPECT_EQ(e4[0], e2[1]);
        EXPECT_EQ(e4[2], e2[0]);
        const Double4 l4 = vm::log(Double4{2.0, x, 0.0, x});
        EXPECT_EQ(l4[1], vm::log(Double2{x, 5.0})[0]);
        EXPECT_EQ(l4[1], l4[3]);
        const Double4 p4 = vm::pow_positive(Double4{x, x, 1.0, 2.0}, Double4{1.348, 1.4698, 1.0, 1.5});
        EXPECT_EQ(p4[1], vm::pow_positive(Double2{7.0, x}, Double2{1.0, 1.4698})[1]);
        // a four-lane vector joined with a pair: each half as it is alone
        using Six = vm::Joined<Double4, Double2>;
        const Six six{Double4{x, -x, 1.0, 0.5 * x}, Double2{2.0 * x, -3.0}};
        const Six e6 = vm::exp(six);
        const Six l6 = vm::log(six);
        const Six p6 = vm::pow_positive(vm::max_of(six, Six{} + 1e-300), Six{} + 1.348);
        for (std::size_t i = 0; i < vm::kLanes<Six>; ++i) {
            const double lane = vm::lane(six, i);
            const Double2 alone{lane, lane};
            EXPECT_EQ(std::bit_cast<std::uint64_t>(vm::lane(e6, i)), std::bit_cast<std::uint64_t>(vm::exp(alone)[0]));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(vm::lane(l6, i)), std::bit_cast<std::uint64_t>(vm::log(alone)[0]));
            const Double2 positive = vm::max_of(alone, Double2{} + 1e-300);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(vm::lane(p6, i)),
                      std::bit_cast<std::uint64_t>(vm::pow_positive(positive, Double2{} + 1.348)[0]));
        }
    }
}

}  // namespace

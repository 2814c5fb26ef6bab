// The float hyperbolic tangent against long double: within 1 ulp from the tiniest arguments to the
// largest, odd, and the C library's values at the special arguments.

#include "kesmor/common/float_math.hpp"

#include "argument_spread.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

namespace fm = kesmor::float_math;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The error of a float against a long double reference, in units of the float's last place at
// the reference (the smallest subnormal's spacing below the normal range).
double ulp_error(float got, long double want) {
    const long double mag = std::fabs(want);
    int e = 0;
    std::frexp(static_cast<double>(mag), &e);
    const long double ulp = std::ldexp(1.0L, std::max(e - 24, -149));
    return static_cast<double>(std::fabs(static_cast<long double>(got) - want) / ulp);
}

std::vector<float> spread(double lo, double hi, bool logarithmic, std::size_t n) {
    return kesmor::testing_support::spread<float>(lo, hi, logarithmic, n);
}

TEST(FloatMath, TanhIsWithinOneUlpAndOddWithItsSpecialValues) {
    struct Range {
        double lo, hi;
        bool logarithmic;
    };
    // Around the series' end (1/16) and the exponential form's (9.5), tiny and huge arguments.
    const Range ranges[] = {{1e-30, 1e-3, true}, {1e-3, 0.2, false}, {0.2, 12.0, false}, {12.0, 3e38, true}};
    for (const Range& r : ranges) {
        double worst = 0.0;
        for (const float x : spread(r.lo, r.hi, r.logarithmic, 40000)) {
            const long double want = std::tanh(static_cast<long double>(x));
            worst = std::max(worst, ulp_error(fm::tanh(x), want));
            EXPECT_EQ(fm::tanh(-x), -fm::tanh(x)) << x;
        }
        EXPECT_LE(worst, 1.0) << "x in [" << r.lo << ", " << r.hi << "]";
    }
    EXPECT_EQ(fm::tanh(kInf), 1.0f);
    EXPECT_EQ(fm::tanh(-kInf), -1.0f);
    EXPECT_TRUE(std::isnan(fm::tanh(kNan)));
    EXPECT_TRUE(std::signbit(fm::tanh(-0.0f)));
    EXPECT_EQ(fm::tanh(0.0625f), static_cast<float>(std::tanh(0.0625L)));
    EXPECT_EQ(fm::tanh(1e-40f), 1e-40f);
}

}  // namespace

/*
 * Checks the granule curve lookup against hand-worked exponents: linear between neighbouring
 * points and held flat beyond both ends, for two predefined curves and a single-point one.
 */
#include "kesmor/preamp/granule_curve.hpp"

#include <gtest/gtest.h>

namespace kesmor::preamp {
namespace {

struct LookupCase {
    float level;
    float exponent;  // worked out by hand from the points
};

TEST(GranuleCurve, No13cCurveHoldsItsEndsAndInterpolatesBetween) {
    // The midpoints are arithmetic, so they pin interpolation linear in the level itself; on a
    // logarithmic axis the middle of 0.0122..0.0386 would lie near 0.0217 instead of 0.0254.
    const LookupCase cases[] = {
        {-1.0f, 0.155f},    {0.0f, 0.155f},  {0.0122f, 0.155f},  // at or below the first level
        {0.0254f, 0.2075f},                                      // midway 0.0122..0.0386: (0.155 + 0.26) / 2
        {0.0386f, 0.26f},   {0.122f, 0.43f}, {0.254f, 0.515f},   // midway 0.122..0.386
        {0.386f, 0.6f},     {0.8f, 0.6f},    {1.22f, 0.6f},     {50.0f, 0.6f},
    };
    for (const LookupCase& c : cases) EXPECT_NEAR(kNo13cGranuleCurve.lookup(c.level), c.exponent, 1e-6f) << c.level;
}

TEST(GranuleCurve, DefaultCurveHoldsItsEndsAndInterpolatesBetween) {
    // The level 1000 lies far past the curve's rise, so extrapolating the last slope instead of
    // holding 0.47 would fail here.
    const LookupCase cases[] = {
        {0.0f, 0.10f}, {0.5f, 0.10f}, {1.25f, 0.175f},  // midway 0.5..2: (0.10 + 0.25) / 2
        {3.0f, 0.29f}, {7.0f, 0.40f}, {9.5f, 0.425f},  {14.0f, 0.46f}, {18.0f, 0.47f}, {20.0f, 0.47f}, {1000.0f, 0.47f},
    };
    for (const LookupCase& c : cases) EXPECT_NEAR(kDefaultGranuleCurve.lookup(c.level), c.exponent, 1e-6f) << c.level;
}

TEST(GranuleCurve, SinglePointCurveIsFlat) {
    const GranuleCurve flat{{1.0f, 0.3f}};
    // Levels below, at and above the only point; exact equality demands the stored exponent back
    // without rounding.
    for (float level : {-5.0f, 0.0f, 1.0f, 7.0f}) EXPECT_EQ(flat.lookup(level), 0.3f);
}

}  // namespace
}  // namespace kesmor::preamp

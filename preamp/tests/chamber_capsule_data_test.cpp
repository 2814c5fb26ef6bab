#include "kesmor/preamp/capsule_data.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kesmor/preamp/capsule_voicing.hpp"
#include "kesmor/preamp/carbon_chamber.hpp"

namespace kesmor::preamp {
namespace {

enum class CurveKind { default_weighted, flat, own };

struct DataCase {
    Capsule capsule;
    CapsuleMode mode;
    float nominal_resistance;  // ohm; derived ones to the accuracy given with the capsule table
    float tolerance;
    CurveKind curve;
    float compression_gain;
    float soft_limit;
    float sensitivity;
};

// The channel's values: position 2.0, angle 0 degrees, curve weight 1.0.
TEST(CapsuleData, TableOfTheTenCapsules) {
    const DataCase cases[] = {
        {Capsule::t1, CapsuleMode::single, 111.0f, 0.0f, CurveKind::default_weighted, 0.0f, 0.0f, 0.2f},
        {Capsule::f1, CapsuleMode::single, 76.45f, 0.01f, CurveKind::flat, 1.0f, 0.5f, 0.187f},
        {Capsule::n387, CapsuleMode::push_pull, 108.35394f, 0.0f, CurveKind::flat, 0.0f, 0.0f, 0.0217f},
        {Capsule::no16, CapsuleMode::single, 418.2139f, 0.0f, CurveKind::flat, 0.0f, 0.0f, 0.243f},
        {Capsule::no13c, CapsuleMode::single, 418.2139f, 0.0f, CurveKind::own, 0.0f, 0.0f, 0.122f},
        {Capsule::fe56001, CapsuleMode::single, 112.57327f, 0.0f, CurveKind::default_weighted, 0.0f, 0.0f, 0.155f},
        {Capsule::fe56007, CapsuleMode::single, 178.3f, 0.05f, CurveKind::default_weighted, 0.0f, 0.0f, 0.11625f},
        {Capsule::rla204, CapsuleMode::single, 74.76f, 0.01f, CurveKind::default_weighted, 0.0f, 0.0f, 0.2f},
        {Capsule::mk16, CapsuleMode::single, 67.20f, 0.01f, CurveKind::default_weighted, 0.0f, 0.0f, 0.177f},
        {Capsule::mm2, CapsuleMode::single, 1360.7471f, 0.0f, CurveKind::flat, 0.0f, 0.0124f, 0.00915f},
    };
    for (const DataCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.capsule));
        const CapsuleData d = CapsuleData::for_capsule(static_cast<std::uint8_t>(c.capsule), 2.0f, 0.0f, 1.0f);
        EXPECT_EQ(d.mode, c.mode);
        EXPECT_NEAR(d.nominal_resistance, c.nominal_resistance, c.tolerance);
        switch (c.curve) {
            case CurveKind::default_weighted:
                EXPECT_FALSE(d.curve.has_value());
                EXPECT_EQ(d.curve_weight, 1.0f);
                break;
            case CurveKind::flat:
                EXPECT_FALSE(d.curve.has_value());
                EXPECT_EQ(d.curve_weight, 0.0f);
                break;
            case CurveKind::own:
                ASSERT_TRUE(d.curve.has_value());
                EXPECT_EQ(d.curve->size(), 5u);
                EXPECT_EQ(d.curve->lookup(0.0f), 0.155f);
                break;
        }
        EXPECT_EQ(d.compression_gain, c.compression_gain);
        EXPECT_EQ(d.soft_limit, c.soft_limit);
        EXPECT_EQ(d.sensitivity, c.sensitivity);
    }
}

TEST(CapsuleData, WeightReachesOnlyTheWeightedCapsules) {
    EXPECT_EQ(CapsuleData::for_capsule(0, 2.0f, 0.0f, 0.25f).curve_weight, 0.25f);  // t1
    EXPECT_EQ(CapsuleData::for_capsule(3, 2.0f, 0.0f, 0.25f).curve_weight, 0.0f);   // no16
}

// A derived nominal resistance is the one whose chamber, settled at the measured bias, shows the
// measured resistance: settle_at is the operating-point law the derivation inverts.
TEST(CapsuleData, DerivedNominalResistanceReproducesTheOperatingPoint) {
    struct Case {
        Capsule capsule;
        float position;
        float angle_deg;
        float resistance;  // ohm, by hand from the capsule's tables
        float bias;        // V
    };
    const Case cases[] = {
        // f1: R_p(2) = 63, T(0) = 28, on 20.5 V behind 513 ohm.
        {Capsule::f1, 2.0f, 0.0f, 63.0f, 20.5f * 63.0f / (513.0f + 63.0f)},
        // f1: R_p(1.5) = 59, T(-67.5) = 36, R = 59 * 36 / 28.
        {Capsule::f1, 1.5f, -67.5f, 59.0f * 36.0f / 28.0f,
         20.5f * (59.0f * 36.0f / 28.0f) / (513.0f + 59.0f * 36.0f / 28.0f)},
        // f1 held at its table ends: R_p(9) = 72, T(120) = 31.
        {Capsule::f1, 9.0f, 120.0f, 72.0f * 31.0f / 28.0f,
         20.5f * (72.0f * 31.0f / 28.0f) / (513.0f + 72.0f * 31.0f / 28.0f)},
        {Capsule::fe56007, 2.0f, 0.0f, 107.0f, 4.28f},
        {Capsule::rla204, 2.0f, 0.0f, 60.0f, 2.4f},
        {Capsule::mk16, 2.0f, 0.0f, 50.0f, 2.8f},
        // mk16 at 45 degrees: 50 * (1 + 0.5 * 0.5); beyond 90 degrees held at 75.
        {Capsule::mk16, 2.0f, 45.0f, 62.5f, 0.056f * 62.5f},
        {Capsule::mk16, 2.0f, -135.0f, 75.0f, 0.056f * 75.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.capsule));
        const CapsuleData d =
            CapsuleData::for_capsule(static_cast<std::uint8_t>(c.capsule), c.position, c.angle_deg, 1.0f);
        CarbonChamber chamber;
        chamber.nominal_resistance = d.nominal_resistance;
        chamber.settle_at(c.bias);
        EXPECT_NEAR(chamber.resistance, c.resistance, 1e-4f * c.resistance);
    }
}

}  // namespace
}  // namespace kesmor::preamp

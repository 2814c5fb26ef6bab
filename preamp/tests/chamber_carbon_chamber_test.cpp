#include "kesmor/preamp/carbon_chamber.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kesmor/preamp/capsule_voicing.hpp"
#include "kesmor/testing/alloc_counter.hpp"

namespace kesmor::preamp {
namespace {

constexpr float kRate = 48000.0f;  // Hz

CarbonChamber make_chamber(float r0, float weight = 0.0f) {
    CarbonChamber c;
    c.nominal_resistance = r0;
    c.curve_weight = weight;
    c.set_rate(kRate);
    c.reset();
    return c;
}

// g(U) = 6.65 - 5.65 (7.12 / U) atan(U / 7.12), evaluated in f64.
double voltage_factor(double u) { return 6.65 - 5.65 * (7.12 / u) * std::atan(u / 7.12); }

TEST(CarbonChamber, VoltageFactorIsOneAtZeroBiasAndRisesWithTheVoltage) {
    EXPECT_NEAR(CarbonChamber::voltage_factor(0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(CarbonChamber::voltage_factor(-3.0f), 1.0f, 1e-6f);  // below the floor
    for (float u : {0.5f, 2.0f, 10.0f, 100.0f}) {
        EXPECT_NEAR(CarbonChamber::voltage_factor(u), voltage_factor(u), 1e-5) << u;
    }
}

// Worked in f32, the coefficients carry the rounding of e^(-1/(T fs)) next to 1 (about 6e-8).
TEST(CarbonChamber, RateCoefficientsFollowTheirTimeConstants) {
    CarbonChamber c = make_chamber(100.0f);
    EXPECT_NEAR(c.slow_coefficient, 1.0 - std::exp(-1.0 / (1.4 * kRate)), 1e-7);
    EXPECT_NEAR(c.energy_coefficient, 1.0 - std::exp(-1.0 / (0.02 * kRate)), 1e-7);
    EXPECT_NEAR(c.contact_decay, std::exp(-1.0 / (1.4 * kRate)), 1e-7);
    EXPECT_NEAR(c.fast_coefficient, 1.0 - std::exp(-1.0 / (0.0014 * kRate)), 1e-7);
    EXPECT_NEAR(c.follower_coefficient, 1.0 - std::exp(-1.0 / (0.0007 * kRate)), 1e-7);
}

TEST(CarbonChamber, SilentChamberAtRestReturnsItsNominalResistance) {
    CarbonChamber c = make_chamber(111.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) EXPECT_NEAR(c.process(0.0f, 0.0f), 111.0f, 1e-4f);
    for (float contact : c.contacts) EXPECT_EQ(contact, 0.0f);
    EXPECT_EQ(c.heat, 0.0f);
    EXPECT_NEAR(c.slow_voltage_factor, 1.0f, 1e-6f);
    EXPECT_NEAR(c.fast_voltage_factor, 1.0f, 1e-6f);
}

TEST(CarbonChamber, ResetRestoresTheRestState) {
    CarbonChamber c = make_chamber(150.0f);
    for (int i = 0; i < 500; ++i) c.process(0.3f * std::sin(0.01f * i), 3.0f);
    c.reset();
    const CarbonChamber fresh = make_chamber(150.0f);
    EXPECT_EQ(c.contacts, fresh.contacts);
    EXPECT_EQ(c.heat, 0.0f);
    EXPECT_EQ(c.energy, 0.0f);
    EXPECT_EQ(c.follower, 0.0f);
    EXPECT_EQ(c.resistance, 150.0f);
    EXPECT_EQ(c.slow_voltage_factor, 1.0f);
    EXPECT_EQ(c.fast_voltage_factor, 1.0f);
}

// First step from rest, x = 0.2, no bias, flat exponent 0.43, worked by hand: contacts 0..2 (half-widths
// 1/32, 3/32, 5/32) move to x - b, the others stay at 0; E = x^2 k_e; d = x + 0.85 (mean - 0.5 p x);
// R = R0 (1 + d)^-0.43.
TEST(CarbonChamber, FirstStepFollowsTheLawByHand) {
    CarbonChamber c = make_chamber(100.0f);
    const double x = 0.2;
    const double k_e = 1.0 - std::exp(-1.0 / (0.02 * kRate));
    const double e = std::sqrt(x * x * k_e);
    const double mean = ((x - 1.0 / 32) + (x - 3.0 / 32) + (x - 5.0 / 32)) / 16.0;
    const double p = std::sqrt(2.0) * e;
    const double d = x + 0.85 * (mean - 0.5 * p * x);
    const double expected = 100.0 * std::pow(1.0 + d, -0.43);
    EXPECT_NEAR(c.process(0.2f, 0.0f), expected, 1e-5 * expected);
    EXPECT_FLOAT_EQ(c.contacts[0], 0.2f - 0.03125f);
    EXPECT_FLOAT_EQ(c.contacts[2], 0.2f - 0.15625f);
    EXPECT_EQ(c.contacts[3], 0.0f);
}

// Under a constant excursion contact k sits at max(0, x - (k + 0.5)/16) and the energy settles at x^2.
TEST(CarbonChamber, ConstantExcursionSettlesContactsAndEnergy) {
    for (float x : {0.1f, 0.45f, 0.9f}) {
        CarbonChamber c = make_chamber(100.0f);
        for (int i = 0; i < 48000; ++i) c.process(x, 0.0f);  // 1 s = 50 energy time constants
        for (std::size_t k = 0; k < CarbonChamber::kContactCount; ++k) {
            const float b = (static_cast<float>(k) + 0.5f) / 16.0f;
            EXPECT_NEAR(c.contacts[k], std::max(0.0f, x - b), 1e-6f) << "x " << x << " contact " << k;
        }
        EXPECT_NEAR(std::sqrt(c.energy), x, 1e-4f * x);
    }
}

// A square wave of +-0.2 around the rest position drags the contacts with half-width below 0.2 from
// end to end of their play and leaves the wider ones where they were.
TEST(CarbonChamber, SwingsSmallerThanTheHalfWidthLeaveAContactInPlace) {
    CarbonChamber c = make_chamber(100.0f);
    for (int i = 0; i < 200; ++i) {
        const float x = (i / 10) % 2 == 0 ? 0.2f : -0.2f;
        c.process(x, 0.0f);
        for (std::size_t k = 0; k < CarbonChamber::kContactCount; ++k) {
            const float b = (static_cast<float>(k) + 0.5f) * 0.0625f;
            if (b < 0.2f) {
                EXPECT_EQ(c.contacts[k], x > 0.0f ? x - b : x + b) << i << " " << k;
            } else {
                EXPECT_EQ(c.contacts[k], 0.0f) << i << " " << k;
            }
        }
    }
    // The widest contact follows only a large excursion.
    c.process(1.5f, 0.0f);
    EXPECT_EQ(c.contacts[15], 1.5f - 0.96875f);
}

// A contact left inside its play decays towards 0 with 1.4 s.
TEST(CarbonChamber, ContactsDecayWithTheSlowTimeConstant) {
    CarbonChamber c;
    c.set_rate(1000.0f);
    c.reset();
    c.process(0.5f, 0.0f);  // contact 7 (half-width 15/32) moves to 1/32
    ASSERT_FLOAT_EQ(c.contacts[7], 0.03125f);
    for (int i = 0; i < 1400; ++i) c.process(0.0f, 0.0f);
    EXPECT_NEAR(c.contacts[7], 0.03125 * std::exp(-1.0), 1e-4 * 0.03125);
}

// With no curve and weight 0 the exponent is 0.43 at every level: the chamber behaves exactly as one
// whose own curve is flat at 0.43.
TEST(CarbonChamber, ZeroWeightMeansAFlatExponent) {
    CarbonChamber weighted = make_chamber(100.0f, 0.0f);
    CarbonChamber flat = make_chamber(100.0f);
    flat.curve = GranuleCurve{{1.0f, 0.43f}};
    for (int i = 0; i < 5000; ++i) {
        const float x = 0.6f * std::sin(0.003f * i) * std::sin(0.0001f * i);
        EXPECT_EQ(weighted.process(x, 1.5f), flat.process(x, 1.5f)) << i;
    }
}

// Settled at a constant bias, the chamber's law holds it still: the heat matches the power at the
// settled resistance and both voltage factors equal sqrt(1/g(U)).
TEST(CarbonChamber, SettledChamberStaysPutUnderItsBias) {
    for (float u : {0.5f, 2.5f, 8.0f, 14.0f}) {
        CarbonChamber c = make_chamber(120.0f, 1.0f);
        c.settle_at(u);
        const float settled = c.resistance;
        const double ub = std::min(u, 10.0f);
        EXPECT_NEAR(c.slow_voltage_factor, std::sqrt(1.0 / voltage_factor(ub)), 1e-6) << u;
        // The fixed point R = R0 / g(U) * (1 + 0.94 U^2 / R)^-0.43.
        EXPECT_NEAR(settled, 120.0 / voltage_factor(ub) * std::pow(1.0 + 0.94 * ub * ub / settled, -0.43),
                    1e-4 * settled)
            << u;
        for (int i = 0; i < 4800; ++i) c.process(0.0f, u);
        EXPECT_NEAR(c.resistance, settled, 1e-3f * settled) << u;
    }
}

// On a divider the bias resistance is consistent with the voltage it produces.
TEST(CarbonChamber, BiasResistanceIsTheDividerOperatingPoint) {
    struct Case {
        float r0, v, rt;
    };
    for (const Case& k :
         {Case{111.0f, 9.0f, 470.0f}, Case{418.2139f, 20.5f, 513.0f}, Case{1360.7471f, 48.0f, 1000.0f}}) {
        const float r = CarbonChamber::bias_resistance(k.r0, k.v, k.rt);
        CarbonChamber c = make_chamber(k.r0);
        c.settle_at(std::min(k.v * r / (k.rt + r), 10.0f));
        EXPECT_NEAR(c.resistance, r, 1e-3f * r) << k.r0;
    }
}

TEST(CarbonChamber, BiasIsClampedAtTenVoltsInEitherDirection) {
    CarbonChamber a = make_chamber(100.0f);
    CarbonChamber b = make_chamber(100.0f);
    CarbonChamber c = make_chamber(100.0f);
    for (int i = 0; i < 100; ++i) {
        const float x = 0.1f * std::sin(0.05f * i);
        const float ra = a.process(x, 10.0f);
        EXPECT_EQ(ra, b.process(x, 25.0f));
        EXPECT_EQ(ra, c.process(x, -10.0f));
    }
}

TEST(CarbonChamber, ResistanceIsClampedToFiveAndFiveThousandOhms) {
    CarbonChamber high = make_chamber(4000.0f);
    CarbonChamber low = make_chamber(2.0f);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(high.process(-10.0f, 0.0f), 5000.0f);  // 1 + d floored at 0.05: 4000 * 0.05^-0.43 > 5000
        EXPECT_EQ(low.process(0.0f, 0.0f), 5.0f);
    }
}

// At a steady level the compression multiplies R by 1 + a 0.02 z^1.6 / (1 + z^1.1), z = |x| / 0.1.
TEST(CarbonChamber, LevelCompressionRaisesTheResistanceByItsLaw) {
    CarbonChamber plain = make_chamber(100.0f);
    CarbonChamber compressed = make_chamber(100.0f);
    compressed.compression_gain = 1.0f;
    const float x = 0.3f;
    float r_plain = 0.0f;
    float r_compressed = 0.0f;
    for (int i = 0; i < 2000; ++i) {  // the follower's 0.7 ms is 34 samples
        r_plain = plain.process(x, 0.0f);
        r_compressed = compressed.process(x, 0.0f);
    }
    const double z = 0.3 / 0.1;
    EXPECT_NEAR(r_compressed / r_plain, 1.0 + 0.02 * std::pow(z, 1.6) / (1.0 + std::pow(z, 1.1)), 1e-5);
}

// A soft limit m holds the effective excursion below m: with x far beyond m and no bias,
// R = R0 (1 + m)^-0.43 to within tanh's approach to 1.
TEST(CarbonChamber, SoftLimitBoundsTheEffectiveExcursion) {
    CarbonChamber c = make_chamber(1360.7471f);
    c.soft_limit = 0.0124f;
    float r = 0.0f;
    for (int i = 0; i < 100; ++i) r = c.process(0.5f, 0.0f);
    EXPECT_NEAR(r, 1360.7471 * std::pow(1.0124, -0.43), 1e-5 * r);
}

TEST(CarbonChamber, NonFiniteInputsKeepTheStateFinite) {
    CarbonChamber c = make_chamber(111.0f, 1.0f);
    c.compression_gain = 1.0f;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f};
    for (float x : bad) {
        EXPECT_TRUE(std::isfinite(c.process(x, 2.0f)));
        EXPECT_TRUE(std::isfinite(c.process(0.1f, std::numeric_limits<float>::quiet_NaN())));
    }
    for (float contact : c.contacts) EXPECT_TRUE(std::isfinite(contact));
    EXPECT_TRUE(std::isfinite(c.energy));
    EXPECT_TRUE(std::isfinite(c.heat));
    EXPECT_TRUE(std::isfinite(c.follower));
}

// A finite excursion whose square is finite runs through the law unchanged, however large: from rest,
// contact k moves to x - (k + 0.5)/16 and the energy to x^2 k_e. Held there, with the level compression
// and a bias, the state stays finite.
TEST(CarbonChamber, LargeFiniteExcursionFollowsTheLaw) {
    const float largest = std::nextafter(18446744073709551616.0f, 0.0f);  // just below 2^64: x^2 is finite
    for (float x : {1e7f, -1e12f, largest}) {
        SCOPED_TRACE(x);
        CarbonChamber c = make_chamber(111.0f, 1.0f);
        const double k_e = c.energy_coefficient;  // its f32 rounding is 1e-5 of it at this rate
        c.compression_gain = 1.0f;
        c.process(x, 2.0f);
        for (std::size_t k = 0; k < CarbonChamber::kContactCount; ++k) {
            const float b = (static_cast<float>(k) + 0.5f) / 16.0f;
            EXPECT_EQ(c.contacts[k], x > 0.0f ? x - b : x + b) << k;
        }
        EXPECT_NEAR(c.energy, double(x) * double(x) * k_e, 1e-6 * double(x) * double(x) * k_e);
        for (int i = 0; i < 2000; ++i) {
            const float r = c.process(x, 2.0f);
            ASSERT_GE(r, 5.0f);
            ASSERT_LE(r, 5000.0f);
        }
        EXPECT_TRUE(std::isfinite(c.energy));
        EXPECT_TRUE(std::isfinite(c.follower));
        EXPECT_TRUE(std::isfinite(c.heat));
    }
}

TEST(CarbonChamber, PerSamplePathsDoNotAllocate) {
    CarbonChamber c = make_chamber(111.0f, 1.0f);
    c.curve = kNo13cGranuleCurve;
    c.compression_gain = 1.0f;
    c.soft_limit = 0.5f;
    CapsuleVoicing v = CapsuleVoicing::design(4, kRate);
    float acc = 0.0f;
    testing::AllocationCounter counter;
    for (int i = 0; i < 2000; ++i) {
        const float e = 0.1f * v.process(std::sin(0.07f * i));
        acc += c.process(e, 3.0f);
    }
    c.reset();
    c.settle_at(2.0f);
    v.reset();
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(acc));
}

}  // namespace
}  // namespace kesmor::preamp

#include "kesmor/preamp/capsule_voicing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace kesmor::preamp {
namespace {

// |H(e^jw)| of one section from its coefficients, in f64: the closed form the sine measurement
// estimates.
double section_gain(const BiquadSection& s, double fs, double f) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2) /
                    (1.0 + double(s.a1) * z1 + double(s.a2) * z2));
}

double voicing_gain(const CapsuleVoicing& v, double fs, double f) {
    double g = v.g;
    for (const BiquadSection& s : v.sections) g *= section_gain(s, fs, f);
    return g;
}

TEST(CapsuleVoicing, EveryCapsuleHasUnityGainAtOneKilohertz) {
    for (float fs : {44100.0f, 96000.0f, 192000.0f}) {
        for (std::uint8_t capsule = 0; capsule < kCapsuleCount; ++capsule) {
            const CapsuleVoicing v = CapsuleVoicing::design(capsule, fs);
            EXPECT_NEAR(CapsuleVoicing::gain_at(v, fs, 1000.0f), 1.0f, 1e-5f) << int(capsule) << " at " << fs;
            // The analytic response agrees up to the measurement's own accuracy.
            EXPECT_NEAR(voicing_gain(v, fs, 1000.0), 1.0, 2e-3) << int(capsule) << " at " << fs;
            for (const BiquadSection& s : v.sections) {
                EXPECT_EQ(s.s1, 0.0f);
                EXPECT_EQ(s.s2, 0.0f);
            }
        }
    }
}

TEST(CapsuleVoicing, GainAtMatchesTheAnalyticResponse) {
    const float fs = 48000.0f;
    for (std::uint8_t capsule = 0; capsule < kCapsuleCount; ++capsule) {
        const CapsuleVoicing v = CapsuleVoicing::design(capsule, fs);
        for (float f : {200.0f, 2500.0f, 6000.0f}) {
            const double expected = voicing_gain(v, fs, f);
            EXPECT_NEAR(CapsuleVoicing::gain_at(v, fs, f), expected, 2e-3 * expected + 1e-5)
                << int(capsule) << " " << f;
        }
    }
}

// Each kind of section against its defining property at the design frequency: a second-order
// low-pass or high-pass has gain Q at its corner, a peaking section 10^(G/20) at its centre, a shelf
// 10^(G/20) at the far end and half its gain in dB at the corner, a first-order high-pass 1/sqrt(2).
TEST(CapsuleVoicing, SectionsHaveTheirDesignGains) {
    const double fs = 48000.0;
    const auto db = [](double g) { return 20.0 * std::log10(g); };

    const CapsuleVoicing t1 = CapsuleVoicing::design(0, 48000.0f);
    EXPECT_NEAR(db(section_gain(t1.sections[0], fs, 0.0)), -4.5, 1e-3);     // low shelf, DC
    EXPECT_NEAR(db(section_gain(t1.sections[0], fs, 598.0)), -2.25, 1e-3);  // low shelf, corner
    EXPECT_NEAR(db(section_gain(t1.sections[3], fs, 4536.0)), 10.0, 1e-3);  // peaking, centre
    EXPECT_NEAR(section_gain(t1.sections[4], fs, 4200.0), 0.82, 1e-4);      // low-pass, corner

    const CapsuleVoicing f1 = CapsuleVoicing::design(1, 48000.0f);
    EXPECT_NEAR(section_gain(f1.sections[0], fs, 288.5), 1.565, 1e-3);           // high-pass, corner
    EXPECT_NEAR(section_gain(f1.sections[1], fs, 243.0), std::sqrt(0.5), 1e-4);  // first-order high-pass
    EXPECT_NEAR(section_gain(f1.sections[0], fs, 0.0), 0.0, 1e-6);
    EXPECT_EQ(f1.sections[5].b0, 1.0f);  // pass
    EXPECT_EQ(f1.sections[5].a1, 0.0f);

    const CapsuleVoicing fe = CapsuleVoicing::design(5, 48000.0f);
    EXPECT_NEAR(db(section_gain(fe.sections[1], fs, 24000.0)), 8.666, 1e-3);  // high shelf, Nyquist
    EXPECT_NEAR(db(section_gain(fe.sections[1], fs, 1433.8)), 4.333, 1e-3);   // high shelf, corner
}

// n387's low-pass at 18865.8 Hz lies above 0.45 fs at 32 kHz and is designed at 14400 Hz.
TEST(CapsuleVoicing, CornersAboveTheCapAreDesignedAtTheCap) {
    const CapsuleVoicing v = CapsuleVoicing::design(2, 32000.0f);
    EXPECT_NEAR(section_gain(v.sections[4], 32000.0, 14400.0), 0.83, 1e-3);
    const CapsuleVoicing mm2 = CapsuleVoicing::design(9, 20000.0f);  // 12 kHz low-pass capped at 9 kHz
    EXPECT_NEAR(section_gain(mm2.sections[5], 20000.0, 9000.0), 0.707, 1e-3);
}

TEST(CapsuleVoicing, GainIsNotANumberBelowFourHertz) {
    const CapsuleVoicing v = CapsuleVoicing::design(0, 48000.0f);
    for (float fs : {3.9f, 0.0f, -48000.0f}) EXPECT_TRUE(std::isnan(CapsuleVoicing::gain_at(v, fs, 1000.0f))) << fs;
    EXPECT_TRUE(std::isnan(CapsuleVoicing::design(0, 2.0f).g));
}

TEST(CapsuleVoicing, GainAtLeavesTheStatesAlone) {
    CapsuleVoicing v = CapsuleVoicing::design(3, 48000.0f);
    for (int i = 0; i < 10; ++i) v.process(0.5f);
    const CapsuleVoicing before = v;
    CapsuleVoicing::gain_at(v, 48000.0f, 500.0f);
    for (std::size_t i = 0; i < CapsuleVoicing::kSectionCount; ++i) {
        EXPECT_EQ(v.sections[i].s1, before.sections[i].s1);
        EXPECT_EQ(v.sections[i].s2, before.sections[i].s2);
    }
}

// Transposed direct form II, worked by hand for b = (0.5, 0.25, 0.125), a = (-0.5, 0.25), impulse in:
// y0 = 0.5; y1 = 0.25 + 0.5 * 0.5 = 0.5; y2 = 0.125 + 0.5 * 0.5 - 0.25 * 0.5 = 0.25.
TEST(CapsuleVoicing, PerSampleFilterIsTransposedDirectForm) {
    CapsuleVoicing v;
    v.sections[2] = BiquadSection{0.5f, 0.25f, 0.125f, -0.5f, 0.25f, 0.0f, 0.0f};
    v.g = 2.0f;
    EXPECT_EQ(v.process(1.0f), 1.0f);
    EXPECT_EQ(v.process(0.0f), 1.0f);
    EXPECT_EQ(v.process(0.0f), 0.5f);
    v.reset();
    EXPECT_EQ(v.process(0.0f), 0.0f);
}

}  // namespace
}  // namespace kesmor::preamp

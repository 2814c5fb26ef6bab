/*
 * Turns a capsule index and a sample rate into a chain of biquad sections in series, plus a
 * make-up gain that brings the chain to unity at 1 kHz. A constant table gives each capsule its
 * row of section specs, and places a capsule does not need are filled with pass sections. design
 * converts the row into coefficients, then has gain_at measure the chain with a sine and stores
 * the reciprocal as the gain. The coefficients hold for the rate they were designed at, so a rate
 * change needs a new design.
 */
#include "kesmor/preamp/capsule_voicing.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

namespace kesmor::preamp {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kMaxCornerRatio = 0.45f;                        // corners are capped at 0.45 fs
// This Q gives the shelves their slope without a peak or dip beside the corner.
constexpr float kShelfQ = std::numbers::sqrt2_v<float> / 2.0f;  // 1/sqrt(2)
constexpr float kReferenceFrequency = 1000.0f;                  // Hz: the voicing has unity gain here

enum class SectionKind { pass, peaking, low_shelf, high_shelf, low_pass, high_pass, first_order_high_pass };

// Fields a kind does not use stay 0. Both shelves store q = 0 because design_section takes kShelfQ
// for them; reading spec.q there would divide by zero.
struct SectionSpec {
    SectionKind kind = SectionKind::pass;
    float frequency = 0.0f;  // Hz, centre or corner
    float q = 0.0f;
    float gain_db = 0.0f;
};

constexpr SectionSpec pass() { return {}; }
constexpr SectionSpec peaking(float f, float q, float g) { return {SectionKind::peaking, f, q, g}; }
constexpr SectionSpec low_shelf(float f, float g) { return {SectionKind::low_shelf, f, 0.0f, g}; }
constexpr SectionSpec high_shelf(float f, float g) { return {SectionKind::high_shelf, f, 0.0f, g}; }
constexpr SectionSpec low_pass(float f, float q) { return {SectionKind::low_pass, f, q, 0.0f}; }
constexpr SectionSpec high_pass(float f, float q) { return {SectionKind::high_pass, f, q, 0.0f}; }
constexpr SectionSpec first_order_high_pass(float f) { return {SectionKind::first_order_high_pass, f, 0.0f, 0.0f}; }

using VoicingSpec = std::array<SectionSpec, CapsuleVoicing::kSectionCount>;

// The sections of each capsule, in series order, by capsule index.
constexpr std::array<VoicingSpec, kCapsuleCount> kVoicings{{
    // t1
    {low_shelf(598.0f, -4.5f), peaking(1476.0f, 2.32f, 3.6f), peaking(3077.0f, 3.06f, 3.73f),
     peaking(4536.0f, 3.65f, 10.0f), low_pass(4200.0f, 0.82f), low_pass(4200.0f, 0.82f)},
    // f1
    {high_pass(288.5f, 1.565f), first_order_high_pass(243.0f), peaking(1861.7f, 1.364f, 11.53f),
     low_pass(3119.8f, 1.173f), peaking(301.1f, 1.618f, 0.45f), pass()},
    // n387
    {low_shelf(134.8f, 1.975f), peaking(2810.8f, 4.066f, 1.613f), peaking(4852.3f, 5.108f, -2.333f),
     peaking(8132.2f, 2.94f, 4.351f), low_pass(18865.8f, 0.83f), pass()},
    // no16
    {low_shelf(965.3f, -2.779f), peaking(1444.6f, 1.013f, 13.25f), peaking(2600.0f, 3.455f, -2.274f),
     peaking(2986.6f, 3.368f, 7.958f), low_pass(3253.5f, 0.728f), pass()},
    // no13c
    {low_shelf(1152.4f, -2.522f), peaking(1091.3f, 3.054f, 0.732f), peaking(1081.9f, 28.287f, -9.569f),
     peaking(1400.2f, 3.213f, 20.0f), peaking(2400.0f, 2.777f, 7.632f), low_pass(2202.7f, 1.404f)},
    // fe56001
    {low_shelf(151.9f, -7.76f), high_shelf(1433.8f, 8.666f), peaking(3359.1f, 1.265f, 4.935f),
     low_pass(3000.9f, 0.446f), first_order_high_pass(63.1f), pass()},
    // fe56007
    {low_shelf(150.1f, -8.332f), high_shelf(1443.9f, 10.0f), peaking(3388.2f, 1.036f, 4.757f),
     low_pass(2604.4f, 0.431f), first_order_high_pass(53.4f), pass()},
    // rla204
    {low_shelf(200.7f, -2.437f), peaking(2125.4f, 1.469f, 8.409f), peaking(2579.4f, 9.865f, -7.822f),
     peaking(2672.8f, 1.255f, 12.0f), low_pass(5981.8f, 1.933f), pass()},
    // mk16
    {high_pass(140.9f, 0.691f), high_shelf(980.4f, 4.193f), peaking(4062.7f, 1.929f, 4.284f), low_pass(4370.1f, 0.654f),
     pass(), pass()},
    // mm2
    {low_shelf(83.2f, 6.137f), peaking(628.3f, 1.208f, 3.328f), high_shelf(1659.4f, -1.057f),
     peaking(9000.0f, 1.164f, 1.587f), first_order_high_pass(25.0f), low_pass(12000.0f, 0.707f)},
}};

// Computes one section's coefficients, all divided by a0 so that the leading feedback coefficient
// is 1 and need not be stored.
BiquadSection design_section(const SectionSpec& spec, float fs) {
    BiquadSection out;
    // The cap keeps w at or below 0.9 pi. At pi the sine, and with it alpha, would vanish, and
    // beyond it the corner would alias. At fs = 24000 a 12000 Hz corner becomes 10800 Hz.
    const float f = std::min(spec.frequency, kMaxCornerRatio * fs);
    const float w = kTwoPi * f / fs;
    const float s = std::sin(w);
    const float c = std::cos(w);
    switch (spec.kind) {
        // A pass section keeps the coefficients that BiquadSection starts with.
        case SectionKind::pass: break;
        case SectionKind::peaking: {
            // Dividing by 40 rather than 20 makes a the square root of the linear gain, since the
            // centre gain is (alpha * a) / (alpha / a) = a * a. For 10 dB, a is about 1.778 and
            // the centre gain about 3.162.
            const float a = std::pow(10.0f, spec.gain_db / 40.0f);
            const float alpha = s / (2.0f * spec.q);
            const float a0 = 1.0f + alpha / a;
            out.b0 = (1.0f + alpha * a) / a0;
            out.b1 = -2.0f * c / a0;
            out.b2 = (1.0f - alpha * a) / a0;
            out.a1 = -2.0f * c / a0;
            out.a2 = (1.0f - alpha / a) / a0;
            break;
        }
        case SectionKind::low_shelf: {
            // The gain is a * a at DC and 1 at half the sample rate. For -4.5 dB, a is about
            // 0.772, so the lows are scaled by about 0.596.
            const float a = std::pow(10.0f, spec.gain_db / 40.0f);
            const float alpha = s / (2.0f * kShelfQ);
            const float beta = 2.0f * std::sqrt(a) * alpha;
            const float a0 = (a + 1.0f) + (a - 1.0f) * c + beta;
            out.b0 = a * ((a + 1.0f) - (a - 1.0f) * c + beta) / a0;
            out.b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * c) / a0;
            out.b2 = a * ((a + 1.0f) - (a - 1.0f) * c - beta) / a0;
            out.a1 = -2.0f * ((a - 1.0f) + (a + 1.0f) * c) / a0;
            out.a2 = ((a + 1.0f) + (a - 1.0f) * c - beta) / a0;
            break;
        }
        case SectionKind::high_shelf: {
            // Mirror image of the low shelf: the terms in c change sign, so DC stays at 1 and a *
            // a is reached at half the sample rate.
            const float a = std::pow(10.0f, spec.gain_db / 40.0f);
            const float alpha = s / (2.0f * kShelfQ);
            const float beta = 2.0f * std::sqrt(a) * alpha;
            const float a0 = (a + 1.0f) - (a - 1.0f) * c + beta;
            out.b0 = a * ((a + 1.0f) + (a - 1.0f) * c + beta) / a0;
            out.b1 = -2.0f * a * ((a - 1.0f) + (a + 1.0f) * c) / a0;
            out.b2 = a * ((a + 1.0f) + (a - 1.0f) * c - beta) / a0;
            out.a1 = 2.0f * ((a - 1.0f) - (a + 1.0f) * c) / a0;
            out.a2 = ((a + 1.0f) - (a - 1.0f) * c - beta) / a0;
            break;
        }
        case SectionKind::low_pass: {
            // The gain is 1 at DC and equals q at the corner. The two sections with q = 0.82 in t1
            // therefore give about 0.67 together at 4200 Hz.
            const float alpha = s / (2.0f * spec.q);
            const float a0 = 1.0f + alpha;
            out.b0 = (1.0f - c) / (2.0f * a0);
            out.b1 = (1.0f - c) / a0;
            out.b2 = out.b0;
            out.a1 = -2.0f * c / a0;
            out.a2 = (1.0f - alpha) / a0;
            break;
        }
        case SectionKind::high_pass: {
            const float alpha = s / (2.0f * spec.q);
            const float a0 = 1.0f + alpha;
            out.b0 = (1.0f + c) / (2.0f * a0);
            out.b1 = -(1.0f + c) / a0;
            out.b2 = out.b0;
            out.a1 = -2.0f * c / a0;
            out.a2 = (1.0f - alpha) / a0;
            break;
        }
        case SectionKind::first_order_high_pass: {
            // The tangent compensates for the bilinear transform's frequency warping, so the
            // corner falls exactly on f. With f capped, k stays positive and finite (at most about
            // 6.3), which keeps the pole inside the unit circle.
            const float k = std::tan(kPi * f / fs);
            out.b0 = 1.0f / (1.0f + k);
            out.b1 = -1.0f / (1.0f + k);
            out.b2 = 0.0f;
            out.a1 = (k - 1.0f) / (k + 1.0f);
            out.a2 = 0.0f;
            break;
        }
    }
    return out;
}

// fs truncated to an unsigned integer: negative and NaN give 0, values beyond the range saturate.
std::uint32_t truncate_rate(float fs) {
    // Written as a negated comparison so that NaN takes this branch too; converting NaN or an
    // out-of-range float to an integer is undefined.
    if (!(fs > 0.0f)) return 0;
    if (fs >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(fs);
}

}  // namespace

CapsuleVoicing CapsuleVoicing::design(std::uint8_t capsule, float fs) {
    assert(capsule < kCapsuleCount);
    CapsuleVoicing voicing;
    // The fallback matters in builds with NDEBUG, where the assert is gone and a bad index would
    // read outside the table.
    const VoicingSpec& spec = kVoicings[capsule < kCapsuleCount ? capsule : 0];  // not a capsule: t1
    for (std::size_t i = 0; i < kSectionCount; ++i) voicing.sections[i] = design_section(spec[i], fs);
    // gain_at multiplies by g, so g must be 1 while the bare chain is measured. A measured gain of
    // 2.5 then gives g = 0.4.
    voicing.g = 1.0f;
    voicing.g = 1.0f / gain_at(voicing, fs, kReferenceFrequency);
    return voicing;
}

// Correlates the chain's output with a cosine and a sine of the test frequency, so the result does
// not depend on the phase shift of the sections.
float CapsuleVoicing::gain_at(const CapsuleVoicing& voicing, float fs, float f) {
    const std::uint32_t n = truncate_rate(fs);
    const std::uint32_t total = n / 4;  // a quarter second of test tone
    const std::uint32_t skip = n / 8;   // of which the first eighth settles the sections
    if (total == 0) return std::numeric_limits<float>::quiet_NaN();

    // Measuring on a reset copy keeps the caller's filter state intact and out of the result.
    std::array<BiquadSection, kSectionCount> sections = voicing.sections;
    for (BiquadSection& s : sections) s.reset();

    const float w = (f * kTwoPi) / fs;
    // Double sums keep rounding small over many terms: at 192000 Hz, 24000 samples are added,
    // which is 125 whole cycles of 1 kHz.
    double in_phase = 0.0;
    double quadrature = 0.0;
    for (std::uint32_t i = 0; i < total; ++i) {
        // Computed from the index each time, so rounding errors of w do not pile up from sample to
        // sample.
        const float phi = static_cast<float>(i) * w;
        const float sin_phi = std::sin(phi);
        float y = sin_phi;
        for (BiquadSection& s : sections) y = s.process(y);
        if (i >= skip) {
            y = y * voicing.g;
            in_phase += static_cast<double>(y) * static_cast<double>(std::cos(phi));
            quadrature += static_cast<double>(y) * static_cast<double>(sin_phi);
        }
    }
    // An output of amplitude G summed over N samples gives a magnitude of G * N / 2, hence the
    // factor 2 / N.
    return static_cast<float>(2.0 * std::sqrt(in_phase * in_phase + quadrature * quadrature) /
                              static_cast<double>(skip));
}

}  // namespace kesmor::preamp

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kesmor::preamp {

// The ten capsules, by the index the preamp configuration carries.
enum class Capsule : std::uint8_t {
    t1 = 0,
    f1 = 1,
    n387 = 2,
    no16 = 3,
    no13c = 4,
    fe56001 = 5,
    fe56007 = 6,
    rla204 = 7,
    mk16 = 8,
    mm2 = 9,
};
inline constexpr std::size_t kCapsuleCount = 10;

// One second-order filter section in transposed direct form II; a0 is normalised to 1.
// The defaults pass the input unchanged.
struct BiquadSection {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;

    float process(float x) noexcept {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept {
        s1 = 0.0f;
        s2 = 0.0f;
    }
};

// The capsule's acoustic response: six sections in series, then an output gain that makes the gain
// at 1 kHz exactly one (as measured by gain_at).
struct CapsuleVoicing {
    static constexpr std::size_t kSectionCount = 6;

    std::array<BiquadSection, kSectionCount> sections{};
    float g = 1.0f;  // output gain

    // The voicing of `capsule` (index 0..9, see Capsule) for the processing rate fs (Hz), states zeroed.
    // Expensive: measures a quarter second of test tone. Not for the audio path.
    static CapsuleVoicing design(std::uint8_t capsule, float fs);

    // The gain magnitude of `voicing` at frequency f (Hz), output gain included, measured with a sine
    // of a quarter second at fs on copies of the sections; NaN when fs is below 4 Hz.
    static float gain_at(const CapsuleVoicing& voicing, float fs, float f);

    // One processing-rate sample through the six sections and the output gain.
    float process(float x) noexcept {
        float y = x;
        for (BiquadSection& s : sections) y = s.process(y);
        return y * g;
    }

    // Zeroes the section states; the coefficients stay.
    void reset() noexcept {
        for (BiquadSection& s : sections) s.reset();
    }
};

}  // namespace kesmor::preamp

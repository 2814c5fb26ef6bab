#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <initializer_list>

namespace kesmor::preamp {

// One point of a granule curve: at this level the granule exponent is `exponent`.
struct GranulePoint {
    float level = 0.0f;
    float exponent = 0.0f;
};

// How the granule exponent of a carbon chamber grows with the level of the excursion: a short,
// never empty list of (level, exponent) points with ascending level, interpolated linearly and held
// flat outside its ends. Stored in place (no heap) so that chambers copy freely between threads.
class GranuleCurve {
public:
    static constexpr std::size_t kMaxPoints = 8;

    // The points must be non-empty, at most kMaxPoints long and ascending in level.
    constexpr GranuleCurve(std::initializer_list<GranulePoint> points) noexcept {
        assert(points.size() > 0 && points.size() <= kMaxPoints);
        for (const GranulePoint& p : points) {
            if (size_ == kMaxPoints) break;
            points_[size_++] = p;
        }
    }

    // The exponent at `level`: the first exponent at or below the first level, the last beyond the last
    // level, linear between the two neighbouring points otherwise.
    float lookup(float level) const noexcept;

    constexpr std::size_t size() const noexcept { return size_; }
    constexpr const GranulePoint& operator[](std::size_t i) const noexcept { return points_[i]; }

private:
    std::array<GranulePoint, kMaxPoints> points_{};
    std::size_t size_ = 0;
};

// The curve used by capsules without one of their own; it is read at 50 x the RMS excursion.
inline constexpr GranuleCurve kDefaultGranuleCurve{{0.5f, 0.10f},  {2.0f, 0.25f},  {4.0f, 0.33f}, {7.0f, 0.40f},
                                                   {12.0f, 0.45f}, {16.0f, 0.47f}, {20.0f, 0.47f}};

// The own curve of capsule no13c; it is read at the RMS excursion itself.
inline constexpr GranuleCurve kNo13cGranuleCurve{
    {0.0122f, 0.155f}, {0.0386f, 0.26f}, {0.122f, 0.43f}, {0.386f, 0.6f}, {1.22f, 0.6f}};

inline constexpr GranuleCurve default_granule_curve() noexcept { return kDefaultGranuleCurve; }
inline constexpr GranuleCurve no13c_granule_curve() noexcept { return kNo13cGranuleCurve; }

}  // namespace kesmor::preamp

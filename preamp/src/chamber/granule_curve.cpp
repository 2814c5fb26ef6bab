#include "kesmor/preamp/granule_curve.hpp"

namespace kesmor::preamp {

float GranuleCurve::lookup(float level) const noexcept {
    if (level <= points_[0].level) return points_[0].exponent;
    for (std::size_t i = 1; i < size_; ++i) {
        const GranulePoint& hi = points_[i];
        if (hi.level >= level) {
            const GranulePoint& lo = points_[i - 1];
            return lo.exponent + (level - lo.level) * (hi.exponent - lo.exponent) / (hi.level - lo.level);
        }
    }
    // Beyond the last point, and also for a level that is not a number.
    return points_[size_ - 1].exponent;
}

}  // namespace kesmor::preamp

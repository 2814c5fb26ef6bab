#include "kesmor/core/gain_reduction_meter.hpp"

#include <cmath>

namespace kesmor::plugin {

namespace {
constexpr double kResultFloor = 1e-6;  // 120 dB of reduction
}

float gain_reduction_db(double result0, double result1) noexcept {
    const double r = std::fmin(result0, result1);  // a NaN operand gives the other
    const double reduction = -20.0 * std::log10(std::fmax(r, kResultFloor));
    return reduction > 0.0 ? static_cast<float>(reduction) : 0.0f;  // no negative value, no −0
}

}  // namespace kesmor::plugin

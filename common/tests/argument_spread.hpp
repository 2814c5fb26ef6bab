#pragma once
// Arguments for the maths functions' accuracy tests: a deterministic spread of n values of T over
// [lo, hi], evenly or evenly in the logarithm, that starts at lo and ends at hi.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kesmor::testing_support {

template <class T>
std::vector<T> spread(double lo, double hi, bool logarithmic, std::size_t n) {
    std::vector<T> out(n);
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (T& x : out) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const double t = static_cast<double>(state >> 11) * 0x1p-53;
        x = static_cast<T>(logarithmic ? std::exp(std::log(lo) + t * (std::log(hi) - std::log(lo)))
                                       : lo + t * (hi - lo));
    }
    out.front() = static_cast<T>(lo);
    out.back() = static_cast<T>(hi);
    return out;
}

}  // namespace kesmor::testing_support

#pragma once
// Reference recordings of the preamp tests: plain little-endian arrays of doubles, floats and
// 16-bit counts in a fixed order, written once from the first implementation and compared with a
// tolerance since. With KESMOR_RECORD_REFERENCES set in the environment a test writes its
// recording instead of comparing (only ever for a new stimulus: a recording is the reference that
// later versions are measured against, so it is not re-recorded after a change of the numbers).

#include <gtest/gtest.h>

#include "kesmor/testing/reference_recording.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace kesmor::preamp::reference {

inline std::string path_of(const char* name) { return std::string(KESMOR_PREAMP_REFERENCE_DIR) + "/" + name; }

// Values appended in order while recording, or read back in the same order while comparing.
class Recording : public testing::Recording {
public:
    explicit Recording(const char* name) : testing::Recording(path_of(name)) {}
};

// How far a signal is from its reference: the difference's RMS and peak in dB below the
// reference's RMS and peak (infinite when they are equal).
struct Distance {
    double rms_db;
    double peak_db;
};

inline Distance distance(std::span<const double> got, std::span<const double> ref) {
    double ref_square = 0.0, diff_square = 0.0, ref_peak = 0.0, diff_peak = 0.0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        // Equal values (a NaN where the reference has one, too) differ by nothing.
        const bool same = got[i] == ref[i] || (std::isnan(got[i]) && std::isnan(ref[i]));
        const double d = same ? 0.0 : got[i] - ref[i];
        if (std::isfinite(ref[i])) {
            ref_square += ref[i] * ref[i];
            ref_peak = std::max(ref_peak, std::fabs(ref[i]));
        }
        diff_square += d * d;
        diff_peak = std::max(diff_peak, std::isnan(d) ? INFINITY : std::fabs(d));
    }
    const auto below = [](double signal, double diff) -> double {
        if (diff == 0.0) return INFINITY;
        if (signal == 0.0 || !std::isfinite(diff)) return -INFINITY;
        return 20.0 * std::log10(signal / diff);
    };
    return {below(std::sqrt(ref_square), std::sqrt(diff_square)), below(ref_peak, diff_peak)};
}

// The accuracy every recorded signal keeps: the difference's RMS 100 dB and its peak 80 dB below
// the reference's.
inline constexpr double kRmsMarginDb = 100.0;
inline constexpr double kPeakMarginDb = 80.0;
// DC operating points: every node voltage within 1e-9 of its recorded value, relative to that
// value (relative to 1 mV for a node at or near 0 V).
inline constexpr double kDcRelative = 1e-9;
inline constexpr double kDcFloor = 1e-3;
// Newton iterations per step equal to the recording on at least 99 % of the steps.
inline constexpr double kSamePassesShare = 0.99;

inline bool dc_close(double got, double ref) {
    if (got == ref || (std::isnan(got) && std::isnan(ref))) return true;
    return std::fabs(got - ref) <= kDcRelative * std::max(std::fabs(ref), kDcFloor);
}

}  // namespace kesmor::preamp::reference

#pragma once
// Reference recordings of the preamp tests: plain little-endian arrays of doubles, floats and
// 16-bit counts in a fixed order, written once from the first implementation and compared with a
// tolerance since. With KESMOR_RECORD_REFERENCES set in the environment a test writes its
// recording instead of comparing (only ever for a new stimulus: a recording is the reference that
// later versions are measured against, so it is not re-recorded after a change of the numbers).

#include <gtest/gtest.h>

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

inline bool recording() { return std::getenv("KESMOR_RECORD_REFERENCES") != nullptr; }

inline std::string path_of(const char* name) { return std::string(KESMOR_PREAMP_REFERENCE_DIR) + "/" + name; }

// Values appended in order while recording, or read back in the same order while comparing.
class Recording {
public:
    explicit Recording(const char* name) : path_(path_of(name)), writing_(recording()) {
        if (!writing_) {
            std::ifstream in(path_, std::ios::binary);
            bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            present_ = static_cast<bool>(in) || !bytes_.empty();
        }
    }

    bool present() const { return writing_ || present_; }
    bool writing() const { return writing_; }
    bool exhausted() const { return writing_ || at_ == bytes_.size(); }

    // Records v, or returns the recorded value in its place (v while recording).
    template <class T>
    T take(T v) {
        if (writing_) {
            const auto* p = reinterpret_cast<const char*>(&v);
            bytes_.insert(bytes_.end(), p, p + sizeof(T));
            return v;
        }
        T r{};
        if (at_ + sizeof(T) > bytes_.size()) {
            short_ = true;
            return r;
        }
        std::memcpy(&r, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return r;
    }
    bool short_read() const { return short_; }

    void save() const {
        std::ofstream out(path_, std::ios::binary);
        out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool writing_;
    bool present_ = false;
    bool short_ = false;
    std::vector<char> bytes_;
    std::size_t at_ = 0;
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

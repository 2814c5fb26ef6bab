#pragma once
// The five arrangements of a channel's two half-band stages around the preamp's per-sample step,
// and the compensating delay that pads each arrangement up to the class latency. The preamp step
// is passed in, so the same code runs the real preamp and, in tests, a linear stand-in.

#include <array>
#include <cstdint>
#include <vector>

#include "kesmor/halfband/half_band_stage.hpp"
#include "kesmor/dsp/oversampling.hpp"

namespace kesmor::dsp {

class OversamplingArrangement {
public:
    // For a class latency M (the compensating delay holds M entries) and an initial stage index.
    OversamplingArrangement(std::uint64_t class_latency, std::uint8_t stage_index);

    // Switches to another arrangement: its compensating delay length, and everything cleared.
    void set_stage_index(std::uint8_t stage_index) noexcept;
    std::uint8_t stage_index() const noexcept { return stage_index_; }
    std::uint64_t delay_length() const noexcept { return delay_length_; }

    // Clears both stages' histories, the phase, the hold values and the compensating delay.
    void clear() noexcept;

    // One host-rate sample through the arrangement; `preamp` is called at the processing rate.
    template <class PreampStep>
    float process(float u, PreampStep&& preamp) noexcept;

    // The compensating delay that follows the arrangement (D = 0 passes the sample unchanged).
    float delay(float y) noexcept {
        if (delay_length_ == 0) return y;
        const float out = delay_buffer_[delay_position_];
        delay_buffer_[delay_position_] = y;
        delay_position_ = delay_position_ + 1 == delay_length_ ? 0 : delay_position_ + 1;
        return out;
    }

private:
    halfband::HalfBandStage long_{halfband::HalfBandStage::kLongTaps};
    halfband::HalfBandStage short_{halfband::HalfBandStage::kShortTaps};
    std::vector<float> delay_buffer_;  // M entries, sized at construction
    std::uint64_t phase_ = 0;          // sample phase of the half- and quarter-rate arrangements
    std::uint64_t delay_position_ = 0;
    std::uint64_t delay_length_ = 0;  // D ≤ M
    std::uint64_t class_latency_;
    float held_inner_ = 0.0f;  // second inner value of the previous sample (quadruple rate)
    float held_input_ = 0.0f;
    float held_decimated_ = 0.0f;    // first decimated value (quarter rate)
    std::array<float, 3> stored_{};  // stored outputs 1, 2, 3
    std::uint8_t stage_index_;
};

template <class PreampStep>
float OversamplingArrangement::process(float u, PreampStep&& p) noexcept {
    switch (stage_index_) {
        case 4: {  // quadruple rate
            const auto a = long_.interpolate(u);
            const auto b01 = short_.interpolate(a.first);
            const float b0 = p(b01.first);
            const float b1 = p(b01.second);
            const float d0 = short_.decimate(b0, b1);
            const auto b23 = short_.interpolate(a.second);
            const float b2 = p(b23.first);
            const float b3 = p(b23.second);
            const float d1 = short_.decimate(b2, b3);
            // the long decimator pairs the previous sample's second inner value with this one's
            // first, so the delay is a whole number of host samples
            const float y = long_.decimate(held_inner_, d0);
            held_inner_ = d1;
            return y;
        }
        case 3: {  // double rate
            const auto a = long_.interpolate(u);
            const float p0 = p(a.first);
            const float p1 = p(a.second);
            return long_.decimate(p0, p1);
        }
        case 1: {  // half rate
            if (phase_ == 0) {
                held_input_ = u;
                phase_ = 1;
                return stored_[0];
            }
            phase_ = 0;
            const auto o = long_.interpolate(p(long_.decimate(held_input_, u)));
            stored_[0] = o.second;
            return o.first;
        }
        case 0: {  // quarter rate
            const std::uint64_t k = phase_;
            phase_ = (k + 1) & 3;
            switch (k) {
                case 0: held_input_ = u; return stored_[0];
                case 1: held_decimated_ = short_.decimate(held_input_, u); return stored_[1];
                case 2: held_input_ = u; return stored_[2];
                default: break;
            }
            const float second = short_.decimate(held_input_, u);
            const float f = long_.decimate(held_decimated_, second);
            const auto o = long_.interpolate(p(f));
            const auto q = short_.interpolate(o.first);
            const auto r = short_.interpolate(o.second);
            stored_ = {q.second, r.first, r.second};
            return q.first;
        }
        default: return p(u);  // base rate
    }
}

}  // namespace kesmor::dsp

/*
 * Sets up and clears the state around the preamp step, including the delay that evens out the
 * arrangements' latencies. The buffer is allocated once, at construction, so switching arrangement
 * allocates nothing.
 */
#include "kesmor/dsp/oversampling_arrangement.hpp"

#include <algorithm>

namespace kesmor::dsp {

OversamplingArrangement::OversamplingArrangement(std::uint64_t class_latency, std::uint8_t stage_index)
    : delay_buffer_(class_latency, 0.0f), class_latency_(class_latency), stage_index_(stage_index) {
    set_stage_index(stage_index);
}

void OversamplingArrangement::set_stage_index(std::uint8_t stage_index) noexcept {
    stage_index_ = stage_index;
    const std::uint64_t latency = stage_latency(stage_index);
    const std::uint64_t d = class_latency_ > latency ? class_latency_ - latency : 0;
    delay_length_ = std::min<std::uint64_t>(d, delay_buffer_.size());
    // Clearing also returns the delay position to 0; left beyond a shorter length, it would miss
    // the equality test in delay() and run past the buffer.
    clear();
}

void OversamplingArrangement::clear() noexcept {
    long_.clear();
    short_.clear();
    phase_ = 0;
    held_inner_ = held_input_ = held_decimated_ = 0.0f;
    stored_.fill(0.0f);
    std::fill(delay_buffer_.begin(), delay_buffer_.end(), 0.0f);
    delay_position_ = 0;
}

}  // namespace kesmor::dsp

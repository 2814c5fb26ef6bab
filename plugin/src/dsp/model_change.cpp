/*
 * Moves a gain between 1 and 0, one step per sample, so a preamp model can be exchanged while the
 * wet output is silent. A pending wish drives the gain down and, once at zero, counts the wait;
 * without a wish the gain climbs back. After installing a model the caller must call finished(),
 * which clears the posted wish and the count.
 */
#include "kesmor/dsp/model_change.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kesmor::dsp {

namespace {
constexpr float kFadeOutSeconds = 0.005f;
constexpr float kFadeInSeconds = 0.02f;

// The cast is undefined for NaN or a value outside the integer's range, so those cases are caught
// first.
std::uint32_t saturating_u32(float fs) {
    if (!(fs > 0.0f)) return 0;
    if (fs >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(fs);
}
}  // namespace

ModelChangeFade::ModelChangeFade(float fs) noexcept
    : fade_out_step_(1.0f / (kFadeOutSeconds * fs)),
      fade_in_step_(1.0f / (kFadeInSeconds * fs)),
      fs_floor_(saturating_u32(fs)),
      repost_interval_(std::max<std::uint32_t>(saturating_u32(fs) / 4, 1)) {}

std::optional<ModelWish> ModelChangeFade::last_posted() const noexcept {
    if (last_posted_.oversampling == kNonePosted) return std::nullopt;
    return last_posted_;
}

void ModelChangeFade::finished() noexcept {
    last_posted_ = ModelWish{0, 0, kNonePosted};
    wait_counter_ = 0;
}

ModelChangeFade::Step ModelChangeFade::step(std::optional<ModelWish> wanted, bool has_slot) noexcept {
    Step out;
    if (!wanted) {
        if (fade_gain_ < 1.0f) {
            wait_counter_ = 0;
            fade_gain_ = std::min(fade_gain_ + fade_in_step_, 1.0f);
        }
        return out;
    }
    if (has_slot) {
        if (last_posted_ == *wanted) {
            // At 48 kHz repeats come at counts 12000, 24000 and 36000; the step that reaches 48000
            // asks for the in-place rebuild.
            out.post = wait_counter_ != 0 && wait_counter_ % repost_interval_ == 0;
        } else {
            // A different wish restarts the full wait, even at zero gain.
            wait_counter_ = 0;
            out.post = true;
        }
        if (out.post) last_posted_ = *wanted;
    }
    fade_gain_ = fade_gain_ - fade_out_step_;
    if (fade_gain_ > 0.0f) return out;

    if (wait_counter_ < std::numeric_limits<std::uint32_t>::max()) ++wait_counter_;
    fade_gain_ = 0.0f;
    out.action = (!has_slot || wait_counter_ >= fs_floor_) ? Action::reconfigure_in_place : Action::try_slot;
    return out;
}

}  // namespace kesmor::dsp

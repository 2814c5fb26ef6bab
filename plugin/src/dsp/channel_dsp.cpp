/*
 * Runs one audio channel sample by sample: the trimmed input goes through the oversampled preamp,
 * is mixed with a delayed clean feed and then passes the compressor. New settings arrive in
 * wanted_ while applied_ holds what is running. Compressor and level changes are taken over at
 * once, but a new capsule, supply or oversampling choice waits for model_change_step, which works
 * with the fade. It posts a request for a prepared model, swaps that model in from a shared slot,
 * or reconfigures the present one in place. reset applies whatever is waiting without a fade.
 */
#include "kesmor/dsp/channel_dsp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "kesmor/dsp/pot_law.hpp"

namespace kesmor::dsp {

namespace {

constexpr float kInputLimit = 8.0f;  // samples are clamped to ±8 before everything
constexpr float kCleanFeedWeight = 0.15f;
constexpr float kPreampFeedWeight = 0.85f;
// Exponential smoothing only creeps towards its target. Below this distance the position is set
// equal to it, which ends the smoothing.
constexpr double kPotSnap = 1e-5;
constexpr double kGainPotSmoothingSeconds = 0.01;
constexpr float kDcCornerRadians = 50.265484f;  // 2π × 8 Hz

// Geometric per-sample step from `from` to `to` over n_f samples; 1 when there is no ramp.
float ramp_step(float from, float to, float n_f) {
    // Both ends must be above zero for a ratio to exist. From 0.5 to 1 over 4 samples the step is
    // about 1.189. If one end is zero the gain holds its start value for this block.
    if (from != to && from > 0.0f && to > 0.0f) return std::pow(to / from, 1.0f / n_f);
    return 1.0f;
}

}  // namespace

// applied_ and wanted_ start equal, so no model change is waiting, and the pot starts at its
// target. Members are initialised in the order of their declaration, so pot_position_ must be
// declared before pot_target_.
ChannelDsp::ChannelDsp(const BlockSettings& settings, float fs)
    : preamp_(preamp_config_from(settings), fs),
      arrangement_(class_latency(fs), dsp::stage_index(rate_class(fs), OversamplingChoice::x2)),
      compressor_(settings.compressor, static_cast<double>(fs)),
      applied_(settings),
      wanted_(settings),
      sidechain_delay_(class_latency(fs)),
      pot_position_(gain_pot_position_of(settings.compressor.gain_pot_ohms)),
      pot_target_(pot_position_),
      pot_coefficient_(1.0 - std::exp(-1.0 / (kGainPotSmoothingSeconds * static_cast<double>(fs)))),
      latency_(dsp::latency_samples(fs)),
      fade_(fs),
      fs_(fs) {
    preamp_.set_processing_rate(preamp_processing_rate(arrangement_.stage_index(), fs));
    compressor_.set_feedback(settings.feedback);
    out_.dc_coefficient = 1.0f - kDcCornerRadians / fs;
    out_.alignment_delay = dsp::alignment_delay(fs, settings.capsule_index);
}

void ChannelDsp::ensure_capacity(std::size_t n) { out_.ensure_capacity(n); }

// The clean feed target is reached by a ramp over the next block, while the sidechain gain takes
// effect from its next sample.
void ChannelDsp::set_channel_gains(const ChannelGains& gains) noexcept {
    sidechain_input_gain_ = gains.sidechain_input_gain;
    clean_feed_target_ = gains.clean_feed_gain_target;
}

// The channel shares ownership, so the slots live at least as long as it uses them. An index other
// than 0 or 1 falls back to 0.
void ChannelDsp::set_handover_slot(std::shared_ptr<RebuildSlots> slots, std::size_t index) noexcept {
    slots_ = std::move(slots);
    slot_index_ = index < 2 ? index : 0;
}

// Hands each request out once. A newer request replaces one that hasn't been fetched yet.
std::optional<ModelRebuildRequest> ChannelDsp::take_pending_request() noexcept {
    std::optional<ModelRebuildRequest> r = pending_;
    pending_.reset();
    return r;
}

void ChannelDsp::write_gain_pot() noexcept { compressor_.set_gain_pot_ohms(gain_pot_ohms_at(pot_position_)); }

void ChannelDsp::apply_settings(const BlockSettings& s) {
    if (!BlockSettings::compressor_eq(s, applied_)) {
        compressor_.apply_settings(s.compressor);
        pot_target_ = gain_pot_position_of(s.compressor.gain_pot_ohms);
        write_gain_pot();  // from the present position: the knob moves through the smoothing
        applied_.compressor = s.compressor;
    }
    compressor_.set_feedback(s.feedback);
    // Recorded here, as the compressor part is above, so that the comparison below sees only what
    // is left: the preamp and output levels.
    applied_.feedback = s.feedback;
    wanted_ = s;
    // With a new capsule or supply nothing more is applied here, so the old model keeps its own
    // output level until the change is made.
    if (s.capsule_index == applied_.capsule_index && s.supply_index == applied_.supply_index &&
        !BlockSettings::eq(s, applied_)) {
        apply_preamp_settings();
    }
}

void ChannelDsp::apply_preamp_settings() {
    if (BlockSettings::eq(wanted_, applied_)) return;
    const bool model_changed =
        wanted_.capsule_index != applied_.capsule_index || wanted_.supply_index != applied_.supply_index;
    const bool level_changed = wanted_.preamp_level != applied_.preamp_level;
    // Must follow the two comparisons above, which need the old values. A change of output level
    // alone ends here without touching the preamp.
    applied_ = wanted_;
    if (model_changed || level_changed) preamp_.reconfigure(preamp_config_from(applied_));
    out_.alignment_delay = dsp::alignment_delay(fs_, applied_.capsule_index);
}

void ChannelDsp::apply_oversampling() {
    if (wanted_os_ == current_os_) return;
    current_os_ = wanted_os_;
    const std::uint8_t index = dsp::stage_index(rate_class(fs_), current_os_);
    // a handed-over model already runs at its processing rate
    if (!swapped_) preamp_.set_processing_rate(preamp_processing_rate(index, fs_));
    arrangement_.set_stage_index(index);
}

// Waiting changes are applied first, so that the clearing below works on the final model and
// stage. The pot jumps to its target instead of gliding.
void ChannelDsp::reset() {
    apply_preamp_settings();
    apply_oversampling();
    fade_.set_unity();
    preamp_.configure();
    arrangement_.clear();
    pot_position_ = pot_target_;
    write_gain_pot();
    (void)compressor_.reset();
    input_ring_.fill(0.0f);
    sidechain_ring_.fill(0.0f);
    out_.clear();
}

bool ChannelDsp::try_accept_prepared() noexcept {
    RebuildSlot& slot = slots_->slots[slot_index_];
    // The processing thread must not wait for the background task, so a busy slot counts as no
    // model yet.
    std::unique_lock<std::mutex> lock(slot.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    PreparedPreamp* p = slot.prepared.get();
    // The wish may have changed since the request was posted, so a model is accepted only if it
    // matches the present one. The taken flag keeps the old model, which sits in the slot after a
    // swap, from being swapped back.
    if (p == nullptr || p->taken || p->capsule != wanted_.capsule_index || p->supply != wanted_.supply_index ||
        p->oversampling != static_cast<std::uint8_t>(wanted_os_) || p->sample_rate != fs_) {
        return false;
    }
    // the old model goes into the slot; the background task releases it on its next run
    std::swap(preamp_, p->model);
    p->taken = true;
    swapped_ = true;
    lock.unlock();
    apply_preamp_settings();
    apply_oversampling();
    swapped_ = false;
    return true;
}

// Runs once for each sample. Without a difference between wanted and applied state the wish stays
// empty, which also tells the fade when a change has been withdrawn.
void ChannelDsp::model_change_step() noexcept {
    std::optional<ModelWish> wish;
    if (wanted_.capsule_index != applied_.capsule_index || wanted_.supply_index != applied_.supply_index ||
        wanted_os_ != current_os_) {
        wish = ModelWish{wanted_.supply_index, wanted_.capsule_index, static_cast<std::uint8_t>(wanted_os_)};
    }
    const ModelChangeFade::Step step = fade_.step(wish, slots_ != nullptr);
    if (step.post) {
        pending_ =
            ModelRebuildRequest{preamp_config_from(wanted_), fs_, wish->supply, wish->capsule, wish->oversampling};
    }
    switch (step.action) {
        case ModelChangeFade::Action::run: break;
        case ModelChangeFade::Action::try_slot:
            if (try_accept_prepared()) fade_.finished();
            break;
        case ModelChangeFade::Action::reconfigure_in_place:
            // runs on the processing thread: offline rendering, or no model after one second
            apply_preamp_settings();
            apply_oversampling();
            fade_.finished();
            break;
    }
}

// Returns the lowest photocell resistance of the block relative to its reference. All gain ramps
// are multiplied before use, so the last sample gets the to value.
double ChannelDsp::process_block(std::span<float> buffer, std::optional<std::span<const float>> sidechain,
                                 const BlockRamps& ramps) noexcept {
    const std::size_t n = buffer.size();
    ensure_capacity(n);
    out_.block_length = n;
    const float n_f = static_cast<float>(std::max<std::size_t>(n, 1));

    // Real gains aren't negative, so a negative value marks the first block, which starts at the
    // target without a ramp.
    if (clean_feed_previous_ < 0.0f) clean_feed_previous_ = clean_feed_target_;
    float trim = ramps.trim_gain_from;
    const float trim_step = ramp_step(ramps.trim_gain_from, ramps.trim_gain_to, n_f);
    float input = ramps.input_gain_from;
    const float input_step = ramp_step(ramps.input_gain_from, ramps.input_gain_to, n_f);
    float clean_gain = clean_feed_previous_;
    const float clean_step = ramp_step(clean_feed_previous_, clean_feed_target_, n_f);

    const double reference_ohms = compressor_.record().reference_ohms;
    double r_min = std::numeric_limits<double>::max();
    const std::uint64_t l = latency_;
    const std::uint64_t m = sidechain_delay_;
    const double input_scale = ramps.input_scale;

    for (std::size_t i = 0; i < n; ++i) {
        float x = buffer[i];
        // a NaN sample is taken as silence so that it cannot poison the dry path or the circuits
        x = std::isnan(x) ? 0.0f : std::clamp(x, -kInputLimit, kInputLimit);
        const std::uint64_t w = ring_position_;
        const std::uint64_t a = out_.alignment_delay;
        input_ring_[w] = x;
        // The current sample is already stored, so a latency of 0 reads it back. When w is less
        // than l the unsigned difference wraps round, and the mask brings it back to the right
        // slot.
        out_.dry[i] = input_ring_[(w - l) & kRingMask];

        clean_gain *= clean_step;
        // Read a samples later than the dry signal, which makes its delay l − a, to line it up
        // with the capsule's preamp output.
        const float clean = input_ring_[(w + a - l) & kRingMask] * clean_gain * kCleanFeedWeight;

        std::optional<double> key_ext;  // none: the compressor forms its own key
        if (sidechain) {
            // A sidechain shorter than the buffer continues as silence. Infinite samples become 0
            // here, while on the main input they are clamped to ±8.
            float s = i < sidechain->size() ? (*sidechain)[i] : 0.0f;
            if (!std::isfinite(s)) s = 0.0f;
            sidechain_ring_[w] = std::clamp(s, -kInputLimit, kInputLimit);
            key_ext = static_cast<double>(sidechain_ring_[(w - m) & kRingMask] * sidechain_input_gain_) * input_scale;
        }

        trim *= trim_step;
        ring_position_ = (w + 1) & kRingMask;

        // Comes before the preamp call, so a model is exchanged between two samples and not within
        // one.
        model_change_step();

        float y = arrangement_.process(x * trim, [this](float s) noexcept { return preamp_.process_sample(s); });
        y = arrangement_.delay(y);

        input *= input_step;
        const float main = y * input * ramps.mic_gain * applied_.output_level * kPreampFeedWeight;

        // The resistance is only rewritten while the knob is moving. Smoothing works on the
        // position, not on the ohms.
        if (pot_position_ != pot_target_) {
            pot_position_ = pot_position_ + (pot_target_ - pot_position_) * pot_coefficient_;
            if (std::fabs(pot_target_ - pot_position_) < kPotSnap) pot_position_ = pot_target_;
            write_gain_pot();
        }

        float u = clean + main;
        if (!std::isfinite(u)) u = 0.0f;  // a misbehaving preamp step must not reach the circuits
        const double v = static_cast<double>(u) * input_scale;

        // audio path, key, sidechain, photocell
        const double volts = compressor_.process_sample(v, key_ext);
        float out = static_cast<float>(volts / input_scale) * 0.5f;
        if (!std::isfinite(out)) out = 0.0f;

        const double r_new = compressor_.cell_ohms();
        if (r_new < r_min) r_min = r_new;  // a NaN resistance leaves the minimum alone
        out_.gain_ratio[i] = static_cast<float>(compressor_.gain_ratio());
        buffer[i] = out * fade_.fade_gain();
    }
    // Takes the exact target, so rounding in the repeated multiplication isn't carried into the
    // next block.
    clean_feed_previous_ = clean_feed_target_;
    return r_min / reference_ohms;
}

}  // namespace kesmor::dsp

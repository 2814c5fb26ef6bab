#pragma once
// The timing of a preamp model change: a 5 ms fade-out of the wet output, waiting at zero gain
// for a prepared model (re-asking every quarter second), the in-place fallback after one second,
// and a 20 ms fade-in. The channel runs one step per sample and acts on what the step says.

#include <cstdint>
#include <optional>

namespace kesmor::dsp {

// What a change asks for: supply, capsule and oversampling choice of the wanted model.
struct ModelWish {
    std::uint8_t supply = 0;
    std::uint8_t capsule = 0;
    std::uint8_t oversampling = 0;
    bool operator==(const ModelWish&) const = default;
};

class ModelChangeFade {
public:
    static constexpr std::uint8_t kNonePosted = 255;

    explicit ModelChangeFade(float fs) noexcept;

    enum class Action : std::uint8_t {
        run,                  // run the sample with the present model
        try_slot,             // at zero gain: try the hand-over slot this sample
        reconfigure_in_place  // at zero gain: rebuild the present model in place now
    };

    struct Step {
        Action action = Action::run;
        bool post = false;  // leave a new rebuild request for the plug-in
    };

    // One sample. `wanted` is the change the channel needs, or none when the model matches.
    Step step(std::optional<ModelWish> wanted, bool has_slot) noexcept;

    // A model was installed (from the slot or in place): nothing posted, the wait restarts.
    void finished() noexcept;

    // The fade gain jumps to 1 (reset applies changes at once).
    void set_unity() noexcept { fade_gain_ = 1.0f; }

    float fade_gain() const noexcept { return fade_gain_; }
    std::uint32_t wait_counter() const noexcept { return wait_counter_; }
    std::optional<ModelWish> last_posted() const noexcept;
    // Samples between re-posts while waiting: max(⌊fs⌋ / 4, 1).
    std::uint32_t repost_interval() const noexcept { return repost_interval_; }
    // Samples at zero gain before the in-place fallback: ⌊fs⌋.
    std::uint32_t fallback_samples() const noexcept { return fs_floor_; }

private:
    float fade_gain_ = 1.0f;
    float fade_out_step_;  // 1 / (0.005 fs)
    float fade_in_step_;   // 1 / (0.02 fs)
    std::uint32_t wait_counter_ = 0;
    std::uint32_t fs_floor_;
    std::uint32_t repost_interval_;
    ModelWish last_posted_{0, 0, kNonePosted};
};

}  // namespace kesmor::dsp

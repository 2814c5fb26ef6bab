#pragma once
// One channel's carbon-microphone preamp: one input sample to one output sample at its processing
// rate. Per sample it scales the input to sound pressure, shapes it with the capsule's voicing, lets
// the carbon chamber (two chambers in opposite phase for the push-pull capsule) turn the
// diaphragm's excursion into resistance, steps the supply-capsule-transistor circuit with it, and
// returns the collector voltage through a 10 Hz DC blocker, scaled by the headroom of the stage's
// operating point.
//
// Construction, rate changes and configuration are expensive (voicing design, operating point,
// settling) and belong off the audio path; process_sample allocates nothing. A Preamp is used by
// one thread at a time and owns all its state; it can be moved or swapped whole between threads.

#include <cstdint>

#include "kesmor/preamp/capsule_voicing.hpp"
#include "kesmor/preamp/carbon_chamber.hpp"
#include "kesmor/preamp/preamp_config.hpp"
#include "kesmor/preamp/transistor_stage.hpp"

namespace kesmor::preamp {

class Preamp {
public:
    // A preamp prepared for the processing rate 4 x base_rate (Hz), configured and settled.
    Preamp(const PreampConfig& config, float base_rate);

    // Prepares the preamp for the processing rate `rate` (Hz): voicing redesigned, chambers reset,
    // configured afresh.
    void set_processing_rate(float rate);

    // Applies a new configuration. Another capsule or supply (or a change of the first reserved
    // flag) configures in full; otherwise the operating data are refreshed and the stage level and
    // input level move there through the per-sample smoothing.
    void reconfigure(const PreampConfig& config);

    // The full configure: snaps the smoothed values, finds the capsule's operating point and
    // settles the circuit there.
    void configure();

    // One processing-rate sample.
    float process_sample(float x) noexcept;

    const PreampConfig& config() const noexcept { return config_; }
    float processing_rate() const noexcept { return fs_; }

    // Read-only views of the state, for diagnostics and tests.
    const TransistorStage& stage() const noexcept { return stage_; }
    const CarbonChamber& chamber_1() const noexcept { return chamber_1_; }
    const CarbonChamber& chamber_2() const noexcept { return chamber_2_; }
    const CapsuleVoicing& voicing() const noexcept { return voicing_; }
    std::uint8_t voicing_capsule() const noexcept { return voicing_capsule_; }
    bool push_pull() const noexcept { return push_pull_; }
    double stage_level_now() const noexcept { return stage_level_now_; }
    float input_level_now() const noexcept { return input_level_now_; }
    float input_level_target() const noexcept { return input_level_target_; }
    float nominal_resistance_now() const noexcept { return nominal_now_; }
    float nominal_resistance_target() const noexcept { return nominal_target_; }
    float sensitivity() const noexcept { return sensitivity_; }
    double dc_voltage_1() const noexcept { return dc_voltage_1_; }
    double dc_voltage_2() const noexcept { return dc_voltage_2_; }
    float output_scale() const noexcept { return output_scale_; }

private:
    // Takes the capsule's constants, the input level target and the stage's settings from the
    // configuration; redesigns the voicing when the capsule changed.
    void update_operating_data();
    // The rate-dependent coefficients (level, nominal resistance, DC blocker pole, stage dt).
    void set_rate_coefficients();

    TransistorStage stage_;
    PreampConfig config_;
    double stage_level_now_;
    double level_coefficient_ = 0.0;  // k_l, 30 ms
    CarbonChamber chamber_1_;
    CarbonChamber chamber_2_;    // push-pull capsule only
    double dc_voltage_1_ = 0.0;  // D1 (V): across chamber 1 at the operating point (push-pull)
    double dc_voltage_2_ = 0.0;  // D2 (V): across chamber 2 at the operating point (push-pull)
    float fs_;                   // processing rate (Hz)
    CapsuleVoicing voicing_;
    std::uint8_t voicing_capsule_ = 0;  // the capsule the voicing was designed for
    bool push_pull_ = false;
    float sensitivity_ = 0.0f;      // Pa to normalised excursion
    float input_level_now_ = 1.0f;  // input sample to Pa
    float input_level_target_ = 1.0f;
    float nominal_now_ = 111.0f;  // R0 of chamber 1 (ohm), smoothed over 50 ms
    float nominal_target_ = 111.0f;
    float nominal_coefficient_ = 0.0f;  // k_R
    float dc_pole_ = 0.0f;              // r of the 10 Hz DC blocker
    float dc_previous_input_ = 0.0f;
    float dc_previous_output_ = 0.0f;
    float output_scale_ = 1.0f;
};

}  // namespace kesmor::preamp

/*
 * Models a microphone capsule feeding a transistor stage, one sample at a time. Each input sample
 * is scaled to a pressure, filtered by the voicing into an excursion and turned into resistance by
 * one chamber, or by two in push-pull; the stage is then solved with that drive, and its collector
 * voltage is DC-blocked and scaled. update_operating_data derives targets from config_, and
 * configure jumps to them and finds the resting point of the circuit. Construction and rate
 * changes always end in configure, while reconfigure runs it only for some changes and lets
 * process_sample glide to the new levels otherwise.
 */
#include "kesmor/preamp/preamp.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kesmor/preamp/capsule_data.hpp"
#include "kesmor/preamp/supply_feed.hpp"

namespace kesmor::preamp {

namespace {

constexpr float kOversampling = 4.0f;                // Preamp::new runs at 4 x the base rate
constexpr double kLevelTime = 0.03;                  // s, stage and input level smoothing
constexpr float kNominalTime = 0.05f;                // s, nominal resistance smoothing
constexpr float kDcCorner = 10.0f;                   // Hz, output DC blocker
constexpr float kPascalReference = 94.0f;            // dB SPL of 1 Pa
constexpr float kDefaultNominal = 111.0f;            // ohm, chambers before the first configure
constexpr double kLevelSnap = 1e-4;                  // stage level snaps to its target within this
constexpr float kInputLevelSnap = 1e-4f;             // relative
constexpr float kNominalSnap = 1e-3f;                // ohm
constexpr float kBiasClamp = 10.0f;                  // V, largest bias a chamber sees
constexpr std::uint32_t kFailuresBeforeSettle = 15;  // the 16th failure in a row settles
constexpr double kMinHeadroom = 1.0;                 // V, floor of rail minus collector

// These indices must agree with the node numbers in transistor_stage.cpp.
constexpr std::size_t kCapsuleNode = 2;
constexpr std::size_t kCollectorNode = 4;
constexpr std::size_t kRailNode = 5;

// Pressure in Pa that an input of 1.0 stands for: 94 dB gives 1, 114 dB gives 10 and 74 dB gives
// 0.1.
float input_level_for(float reference_sound_level) noexcept {
    return std::pow(10.0f, (reference_sound_level - kPascalReference) / 20.0f);
}

// Voltage across a chamber of resistance r on the supply's divider, clamped as the chamber law does.
float divider_bias(float v, float r_tot, float r) noexcept { return std::min(v * r / (r_tot + r), kBiasClamp); }

}  // namespace

// The initializer of voicing_ reads fs_, so fs_ must be declared before it in the class. The
// voicing starts as capsule 0 and is replaced in update_operating_data when the config names
// another capsule.
Preamp::Preamp(const PreampConfig& config, float base_rate)
    : stage_(kOversampling * base_rate, config.stage_supply_voltage, config.stage_level, config.supply_index,
             config.bypass_flag),
      config_(config),
      stage_level_now_(config.stage_level),
      fs_(kOversampling * base_rate),
      voicing_(CapsuleVoicing::design(0, fs_)),
      voicing_capsule_(0) {
    for (CarbonChamber* c : {&chamber_1_, &chamber_2_}) {
        c->set_rate(fs_);
        c->nominal_resistance = kDefaultNominal;
        c->compression_gain = 0.0f;
        c->soft_limit = 0.0f;
        c->curve_weight = 1.0f;
        c->curve.reset();
        // Comes after nominal_resistance is set, because reset copies that value into the
        // chamber's resistance.
        c->reset();
    }
    set_rate_coefficients();
    dc_previous_input_ = 0.0f;
    dc_previous_output_ = 0.0f;
    input_level_now_ = input_level_for(config.reference_sound_level);
    nominal_now_ = kDefaultNominal;
    nominal_target_ = kDefaultNominal;
    // Must run before configure, which reads the targets, push_pull_ and the chamber parameters
    // set here.
    update_operating_data();
    configure();
}

// Derives everything that depends on fs_ alone and passes the rate on to the stage. At 192000 Hz
// level_coefficient_ is about 0.000174 and dc_pole_ about 0.99967.
void Preamp::set_rate_coefficients() {
    level_coefficient_ = 1.0 - std::exp(-1.0 / (kLevelTime * static_cast<double>(fs_)));
    nominal_coefficient_ = 1.0f - std::exp(-1.0f / (kNominalTime * fs_));
    dc_pole_ = 1.0f - 2.0f * std::numbers::pi_v<float> * kDcCorner / fs_;
    stage_.set_processing_rate(fs_);
}

// Takes the rate the model really runs at and does not apply kOversampling: where the constructor
// turns 48000 into 192000, a caller must pass 192000 here.
void Preamp::set_processing_rate(float rate) {
    fs_ = rate;
    voicing_ = CapsuleVoicing::design(config_.capsule_index, fs_);
    for (CarbonChamber* c : {&chamber_1_, &chamber_2_}) {
        c->set_rate(fs_);
        c->reset();
    }
    set_rate_coefficients();
    configure();
}

// Sets targets for the smoothed values and leaves their current values alone; the other capsule
// parameters take effect at once.
void Preamp::update_operating_data() {
    input_level_target_ = input_level_for(config_.reference_sound_level);

    const CapsuleData data =
        CapsuleData::for_capsule(config_.capsule_index, config_.position, config_.angle, config_.curve_weight);
    nominal_target_ = data.nominal_resistance;
    sensitivity_ = data.sensitivity;
    push_pull_ = data.mode == CapsuleMode::push_pull;
    for (CarbonChamber* c : {&chamber_1_, &chamber_2_}) {
        c->curve = data.curve;
        c->curve_weight = data.curve_weight;
        c->compression_gain = data.compression_gain;
        c->soft_limit = data.soft_limit;
    }
    // The second half of the push-pull capsule is slightly stronger; it is not smoothed.
    chamber_2_.nominal_resistance = data.nominal_resistance * (1.0f + std::clamp(config_.imbalance, 0.0f, 1.0f));

    // A design runs a quarter second of test tone through the sections, so it is repeated only for
    // a new capsule.
    if (config_.capsule_index != voicing_capsule_) {
        voicing_ = CapsuleVoicing::design(config_.capsule_index, fs_);
        voicing_capsule_ = config_.capsule_index;
    }

    stage_.set_supply_voltage(config_.stage_supply_voltage);
    stage_.set_supply_index(config_.supply_index);
    stage_.set_bypass(config_.bypass_flag);
    // Passes the smoothed level, not the configured one, so that a level change still glides.
    stage_.set_stage_level(stage_level_now_);
}

// Ends all smoothing and puts chambers, stage and DC blocker at rest, so that the next sample
// starts without a turn-on transient.
void Preamp::configure() {
    input_level_now_ = input_level_target_;
    stage_level_now_ = config_.stage_level;
    stage_.set_stage_level(stage_level_now_);
    nominal_now_ = nominal_target_;
    // Needed before the reset and the bias search below, since both start from this resistance.
    chamber_1_.nominal_resistance = nominal_now_;

    voicing_.reset();
    chamber_1_.reset();

    const SupplyFeed& supply = SupplyFeed::for_index(config_.supply_index);
    const float v = static_cast<float>(supply.voltage);
    const float r_tot = static_cast<float>(supply.total_resistance);
    if (!push_pull_) {
        // The bias search is needed because resistance depends on the voltage, and the voltage on
        // the resistance through the divider.
        const float r = CarbonChamber::bias_resistance(chamber_1_.nominal_resistance, v, r_tot);
        chamber_1_.settle_at(divider_bias(v, r_tot, r));
        stage_.settle(StageDrive{StageDriveMode::resistance, chamber_1_.resistance, 0.0});
        // Re-bias the chamber at the voltage it really sees in the circuit, and settle again.
        chamber_1_.settle_at(static_cast<float>(stage_.node_voltage(kCapsuleNode)));
        stage_.settle(StageDrive{StageDriveMode::resistance, chamber_1_.resistance, 0.0});
    } else {
        const float r1 = CarbonChamber::bias_resistance(chamber_1_.nominal_resistance, v, r_tot);
        const float r2 = CarbonChamber::bias_resistance(chamber_2_.nominal_resistance, v, r_tot);
        chamber_1_.settle_at(divider_bias(v, r_tot, r1));
        chamber_2_.settle_at(divider_bias(v, r_tot, r2));
        const double r1s = chamber_1_.resistance;
        const double r2s = chamber_2_.resistance;
        // Kept for process_sample, which uses these voltages as the bias of each half and
        // subtracts their difference from the bridge. With 12 V, a total of 500 ohm and r1s = 100
        // ohm the result is 2 V.
        dc_voltage_1_ = supply.voltage * r1s / (supply.total_resistance + r1s);
        dc_voltage_2_ = supply.voltage * r2s / (supply.total_resistance + r2s);
        // The source value is 0 because the bridge signal is measured from its resting offset.
        stage_.settle(StageDrive{StageDriveMode::voltage_source, 0.0, r1s + r2s});
    }

    // The DC blocker starts from the settled collector voltage, so silence starts at 0.
    dc_previous_input_ = static_cast<float>(stage_.node_voltage(kCollectorNode));
    dc_previous_output_ = 0.0f;
    // Full scale is the collector's distance from the rail: 4 V of headroom gives a scale of 0.25.
    // The floor prevents a division by zero or a flipped sign when the collector sits at the rail.
    const double headroom =
        std::max(stage_.node_voltage(kRailNode) - stage_.node_voltage(kCollectorNode), kMinHeadroom);
    output_scale_ = 1.0f / static_cast<float>(headroom);
}

void Preamp::reconfigure(const PreampConfig& config) {
    // Both comparisons need the old config_, so they are made before it is overwritten.
    const bool full = config.capsule_index != config_.capsule_index || config.supply_index != config_.supply_index ||
                      config.first_reserved_flag != config_.first_reserved_flag;
    const bool second_changed = config.second_reserved_flag != config_.second_reserved_flag;
    config_ = config;
    update_operating_data();
    if (full || second_changed) configure();
}

float Preamp::process_sample(float x) noexcept {
    // Smoothing of the stage level (30 ms), the input level (30 ms) and chamber 1's R0 (50 ms).
    if (stage_level_now_ != config_.stage_level) {
        stage_level_now_ += (config_.stage_level - stage_level_now_) * level_coefficient_;
        // An exponential approach only creeps towards its target; snapping ends it, and later
        // samples skip this block. A change from 0 to 1 snaps after about 0.28 s.
        if (std::fabs(stage_level_now_ - config_.stage_level) < kLevelSnap) stage_level_now_ = config_.stage_level;
        stage_.set_stage_level(stage_level_now_);
    }
    if (input_level_now_ != input_level_target_) {
        input_level_now_ += (input_level_target_ - input_level_now_) * static_cast<float>(level_coefficient_);
        if (std::fabs(input_level_now_ / input_level_target_ - 1.0f) < kInputLevelSnap) {
            input_level_now_ = input_level_target_;
        }
    }
    if (nominal_now_ != nominal_target_) {
        nominal_now_ += (nominal_target_ - nominal_now_) * nominal_coefficient_;
        if (std::fabs(nominal_now_ - nominal_target_) < kNominalSnap) nominal_now_ = nominal_target_;
        chamber_1_.nominal_resistance = nominal_now_;
    }

    const float pressure = x * input_level_now_;  // Pa
    const float excursion = voicing_.process(pressure) * sensitivity_;

    StageDrive drive;
    if (push_pull_) {
        const float r1 = chamber_1_.process(excursion, static_cast<float>(dc_voltage_1_));
        const float b = std::clamp(config_.imbalance, 0.0f, 1.0f);
        // The second half moves the opposite way: with an imbalance of 0.05, an excursion of 0.2
        // becomes -0.19.
        const float r2 = chamber_2_.process(-(1.0f - b) * excursion, static_cast<float>(dc_voltage_2_));
        const SupplyFeed& supply = SupplyFeed::for_index(config_.supply_index);
        const double v = supply.voltage;
        const double r_tot = supply.total_resistance;
        const double r1d = r1;
        const double r2d = r2;
        // The bridge's signal voltage, without its operating-point offset.
        const double bridge = (v * r1d / (r_tot + r1d) - v * r2d / (r_tot + r2d)) - (dc_voltage_1_ - dc_voltage_2_);
        // With 12 V, a total of 500 ohm, both halves resting at 100 ohm and now at 110 and 90, the
        // bridge gives about 0.333 V behind 200 ohm.
        drive = StageDrive{StageDriveMode::voltage_source, static_cast<double>(static_cast<float>(bridge)), r1d + r2d};
    } else {
        // The capsule sees the voltage across it from the previous step.
        const float r = chamber_1_.process(excursion, static_cast<float>(stage_.node_voltage(kCapsuleNode)));
        drive = StageDrive{StageDriveMode::resistance, r, 0.0};
    }

    // Depth 0 lets solve retry with halved steps before it reports failure.
    if (stage_.solve(drive, stage_.time_step(), 0)) {
        stage_.set_consecutive_failures(0);
    } else {
        const std::uint32_t failures = stage_.consecutive_failures() + 1;
        if (failures > kFailuresBeforeSettle) {
            stage_.set_consecutive_failures(0);
            // Settling seeks a resting point, so the momentary bridge signal is dropped, as in
            // configure.
            if (push_pull_) drive.value = 0.0;
            stage_.settle(drive);
        } else {
            stage_.set_consecutive_failures(failures);
        }
    }

    const float u = static_cast<float>(stage_.node_voltage(kCollectorNode));
    // First-order high-pass: a constant collector voltage makes the difference 0, and the output
    // decays by dc_pole_ per sample.
    const float y = (u - dc_previous_input_) + dc_pole_ * dc_previous_output_;
    dc_previous_input_ = u;
    // Stored before output_scale_ is applied, so the filter's state stays in volts.
    dc_previous_output_ = y;
    return y * output_scale_;
}

}  // namespace kesmor::preamp

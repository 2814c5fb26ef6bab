// Accuracy guard of the preamp's numbers: a fixed stimulus through every capsule x supply model,
// and fixed step sequences through the transistor stage, compared with recordings of the first
// implementation (reference/*.bin): every output signal and node-voltage trace close to its
// recording, the settled operating points within 1e-9, and the Newton iterations per step the
// same on at least 99 % of the steps. A rewrite for speed may move last bits, not the behaviour.
// (Every CPU level computes the same numbers; the plug-in's build comparison checks that.)

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "kesmor/mna/mna_solver.hpp"
#include "kesmor/preamp/capsule_voicing.hpp"
#include "kesmor/preamp/preamp.hpp"
#include "kesmor/preamp/supply_feed.hpp"
#include "kesmor/preamp/transistor_stage.hpp"
#include "reference_recording.hpp"

namespace kesmor::preamp {
namespace {

using reference::Recording;

constexpr float kRate = 96000.0f;
constexpr std::size_t kStimulusLength = 3840;

float tone(std::size_t i, float frequency, float amplitude) {
    return amplitude * std::sin(2.0f * std::numbers::pi_v<float> * frequency * static_cast<float>(i) / kRate);
}

// Two tones, a level change while they play (the collector load moves every sample), a loud low
// tone, silence and an impulse: 3840 samples.
float stimulus(std::size_t i) {
    if (i < 1920) return tone(i, 1000.0f, 0.5f) + tone(i, 7300.0f, 0.2f);
    if (i < 2880) return tone(i, 150.0f, 4.0f);
    return i == 3360 ? 8.0f : 0.0f;
}

// Counts the steps whose Newton iterations equal the recording's.
struct PassTally {
    std::size_t same = 0;
    std::size_t total = 0;
    void add(std::uint16_t got, std::uint16_t ref) {
        same += got == ref ? 1 : 0;
        ++total;
    }
    double share() const { return total == 0 ? 1.0 : static_cast<double>(same) / static_cast<double>(total); }
};

std::uint16_t passes_between(std::uint64_t before, std::uint64_t after) {
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(after - before, 0xffff));
}

// The closest any signal came to the margins, printed at the end of each test.
reference::Distance worst{INFINITY, INFINITY};

void print_worst(const PassTally& passes) {
    std::printf(
        "closest to the recording's margins: difference RMS %.1f dB, peak %.1f dB below; "
        "same iterations on %zu of %zu steps\n",
        worst.rms_db, worst.peak_db, passes.same, passes.total);
    worst = {INFINITY, INFINITY};
}

void expect_close_signal(const std::vector<double>& got, const std::vector<double>& ref, const std::string& what) {
    const reference::Distance d = reference::distance(got, ref);
    worst.rms_db = std::min(worst.rms_db, d.rms_db);
    worst.peak_db = std::min(worst.peak_db, d.peak_db);
    EXPECT_GE(d.rms_db, reference::kRmsMarginDb) << what << ": difference RMS only " << d.rms_db << " dB below";
    EXPECT_GE(d.peak_db, reference::kPeakMarginDb) << what << ": difference peak only " << d.peak_db << " dB below";
}

void expect_close_dc(const TransistorStage::Solution& got, const TransistorStage::Solution& ref,
                     const std::string& what) {
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_TRUE(reference::dc_close(got[k], ref[k]))
            << what << " node " << k + 1 << ": " << got[k] << " V, recorded " << ref[k] << " V";
    }
}

TransistorStage::Solution take_solution(Recording& rec, const TransistorStage::Solution& got) {
    TransistorStage::Solution ref{};
    for (std::size_t k = 0; k < got.size(); ++k) ref[k] = rec.take(got[k]);
    return ref;
}

// Per capsule and supply: the settled operating point, then per sample the output and the
// Newton iterations.
TEST(PreampReference, EveryCapsuleAndSupplyStaysCloseToItsRecording) {
    Recording rec("preamp_capsules.bin");
    ASSERT_TRUE(rec.present()) << "missing recording " << rec.path();
    PassTally passes;
    for (std::uint8_t c = 0; c < kCapsuleCount; ++c) {
        for (std::uint8_t s = 0; s < kSupplyCount; ++s) {
            const std::string what = "capsule " + std::to_string(c) + " supply " + std::to_string(s);
            PreampConfig config;
            config.capsule_index = c;
            config.supply_index = s;
            Preamp p(config, kRate / 2.0f);
            p.set_processing_rate(kRate);
            expect_close_dc(p.stage().committed_solution(), take_solution(rec, p.stage().committed_solution()),
                            what + " settled");
            std::vector<double> got(kStimulusLength), ref(kStimulusLength);
            std::vector<std::uint16_t> got_passes(kStimulusLength);
            for (std::size_t i = 0; i < kStimulusLength; ++i) {
                if (i == 960) {
                    PreampConfig lower = config;
                    lower.stage_level = 0.3;
                    p.reconfigure(lower);
                }
                const std::uint64_t before = p.stage().newton_passes();
                got[i] = p.process_sample(stimulus(i));
                got_passes[i] = passes_between(before, p.stage().newton_passes());
            }
            for (std::size_t i = 0; i < kStimulusLength; ++i) ref[i] = rec.take(static_cast<float>(got[i]));
            for (std::size_t i = 0; i < kStimulusLength; ++i) passes.add(got_passes[i], rec.take(got_passes[i]));
            expect_close_signal(got, ref, what);
        }
    }
    EXPECT_FALSE(rec.short_read()) << "recording " << rec.path() << " too short";
    EXPECT_TRUE(rec.exhausted()) << "recording " << rec.path() << " longer than the stimulus";
    EXPECT_GE(passes.share(), reference::kSamePassesShare) << passes.same << " of " << passes.total;
    print_worst(passes);
    if (rec.writing()) rec.save();
}

// The stage on its own, on paths the preamp's stimulus rarely takes: steps that fail and split
// (a 100 V rail switched on from rest), a drive that is not a number, both drive modes and an
// unknown mode with resistances below the floor, and a settle at each. Per step the success, the
// Newton iterations and the committed node voltages are compared; each node's trace over a
// sequence is one signal, and the state right after each settle is an operating point.
TEST(PreampReference, TransistorStageStaysCloseToItsRecording) {
    Recording rec("stage_steps.bin");
    ASSERT_TRUE(rec.present()) << "missing recording " << rec.path();
    PassTally passes;
    // One sequence's node traces, compared when it ends.
    std::array<std::vector<double>, TransistorStage::kNodeCount> got_trace, ref_trace;
    const auto step = [&](const TransistorStage& stage, bool ok, std::uint16_t n, const std::string& what) {
        const bool ref_ok = rec.take(static_cast<std::uint8_t>(ok)) != 0;
        EXPECT_EQ(ok, ref_ok) << what;
        passes.add(n, rec.take(n));
        const TransistorStage::Solution ref = take_solution(rec, stage.committed_solution());
        for (std::size_t k = 0; k < ref.size(); ++k) {
            got_trace[k].push_back(stage.committed_solution()[k]);
            ref_trace[k].push_back(ref[k]);
        }
    };
    const auto end_sequence = [&](const std::string& what) {
        for (std::size_t k = 0; k < got_trace.size(); ++k) {
            expect_close_signal(got_trace[k], ref_trace[k], what + " node " + std::to_string(k + 1));
            got_trace[k].clear();
            ref_trace[k].clear();
        }
    };
    for (std::uint8_t supply = 0; supply < kSupplyCount; ++supply) {
        const std::string what = "supply " + std::to_string(supply);
        TransistorStage stage(kRate, 100.0, 0.7, supply, false);
        for (int i = 0; i < 24; ++i) {
            const std::uint64_t before = stage.newton_passes();
            const bool ok = stage.solve(StageDrive{StageDriveMode::resistance, 150.0, 0.0}, 1e-3, 0);
            step(stage, ok, passes_between(before, stage.newton_passes()), what + " rail step " + std::to_string(i));
        }
        end_sequence(what + " rail steps");
        stage.set_supply_voltage(13.0);
        int sequence = 0;
        // Mode 7 is no mode of its own: it counts as resistance.
        for (const StageDrive& d :
             {StageDrive{StageDriveMode::resistance, 90.0, 0.0}, StageDrive{StageDriveMode::voltage_source, 0.4, 300.0},
              StageDrive{static_cast<StageDriveMode>(7), 0.25, 0.0},
              StageDrive{StageDriveMode::voltage_source, -2.0, 0.5},
              StageDrive{StageDriveMode::resistance, std::nan(""), 0.0}}) {
            const std::string seq = what + " drive " + std::to_string(sequence++);
            stage.settle(d);
            expect_close_dc(stage.committed_solution(), take_solution(rec, stage.committed_solution()),
                            seq + " settled");
            for (int i = 0; i < 48; ++i) {
                stage.set_stage_level(0.7 - 0.01 * i);
                StageDrive moving = d;
                moving.value += 0.05 * i * (i % 2 == 0 ? 1.0 : -1.0);
                const std::uint64_t before = stage.newton_passes();
                const bool ok = stage.solve(moving, stage.time_step(), 0);
                step(stage, ok, passes_between(before, stage.newton_passes()), seq + " step " + std::to_string(i));
            }
            end_sequence(seq);
        }
    }
    EXPECT_FALSE(rec.short_read()) << "recording " << rec.path() << " too short";
    EXPECT_TRUE(rec.exhausted()) << "recording " << rec.path() << " longer than the sequences";
    EXPECT_GE(passes.share(), reference::kSamePassesShare) << passes.same << " of " << passes.total;
    print_worst(passes);
    if (rec.writing()) rec.save();
}

// The stage's step solves its own element list: close to the general solver on build_circuit's
// list (the step's planned elimination and its law's arithmetic differ only in rounding), with the
// same success, in both drive modes, for steps near and far from the present state.
TEST(TransistorStage, StepAgreesWithTheSolverOnItsElementList) {
    for (const StageDrive& d :
         {StageDrive{StageDriveMode::resistance, 150.0, 0.0}, StageDrive{StageDriveMode::voltage_source, 0.3, 220.0},
          StageDrive{static_cast<StageDriveMode>(3), 0.5, 0.0}}) {
        TransistorStage stage(kRate, 13.0, 0.7, 1, false);
        stage.settle(d);
        mna::MnaSolver solver(TransistorStage::kNodeCount);
        for (int i = 0; i < 40; ++i) {
            StageDrive moving = d;
            moving.value *= 1.0 + 0.5 * std::sin(0.7 * i);
            const double h = i < 20 ? stage.time_step() : 0.005 * (i - 19);
            TransistorStage copy = stage;
            const TransistorStage::Solution previous = stage.committed_solution();
            TransistorStage::Solution expected{};
            const bool ok =
                solver.solve(copy.build_circuit(moving, h), previous, TransistorStage::kIterationCap, expected).ok();
            ASSERT_EQ(stage.solve(moving, h, TransistorStage::kMaxHalvingDepth), ok)
                << "mode " << static_cast<std::uint64_t>(d.mode) << " step " << i;
            if (!ok) continue;
            for (std::size_t k = 0; k < expected.size(); ++k) {
                EXPECT_TRUE(reference::dc_close(stage.committed_solution()[k], expected[k]))
                    << "mode " << static_cast<std::uint64_t>(d.mode) << " step " << i << " node " << k + 1 << ": "
                    << stage.committed_solution()[k] << " V, solver " << expected[k] << " V";
            }
        }
    }
}

}  // namespace
}  // namespace kesmor::preamp

// The channel chain with its output stage, driven per block the way the plug-in drives it:
// dry-path latency and input clipping, which changes fade, the gain pot's smoothing, short and
// bad sidechains, bad input, no allocation on the audio path, and the preamp model hand-over
// with a model built on another thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "kesmor/dsp/channel_dsp.hpp"
#include "kesmor/dsp/output_stage.hpp"
#include "kesmor/testing/alloc_counter.hpp"

namespace kesmor::dsp {
namespace {

constexpr float kFs = 48000.0f;

// Two channels and the per-block steps of the plug-in core: settings, ramps, both channels,
// the output stage, and the collection of rebuild requests.
struct Rig {
    ParameterValues values;
    RampState ramps;
    ChannelDsp ch0;
    ChannelDsp ch1;
    std::vector<ModelRebuildRequest> requests;

    explicit Rig(ParameterValues v, float fs = kFs, std::shared_ptr<RebuildSlots> slots = nullptr)
        : values(v), ch0(BlockSettings::from_values(v), fs), ch1(BlockSettings::from_values(v), fs) {
        for (ChannelDsp* ch : {&ch0, &ch1}) {
            ch->ensure_capacity(1024);
            ch->set_wanted_oversampling(oversampling_from_param(v.os));
            ch->reset();
        }
        if (slots) {
            ch0.set_handover_slot(slots, 0);
            ch1.set_handover_slot(slots, 1);
        }
        ramps.prime(v);
    }

    void block(std::span<float> left, std::span<float> right,
               std::optional<std::span<const float>> sidechain = std::nullopt) {
        const BlockSettings s = BlockSettings::from_values(values);
        for (ChannelDsp* ch : {&ch0, &ch1}) {
            ch->apply_settings(s);
            ch->set_wanted_oversampling(oversampling_from_param(values.os));
        }
        const BlockStep step = ramps.advance(values, left.size(), ch0.sample_rate());
        ch0.set_channel_gains(step.channel_gains);
        ch1.set_channel_gains(step.channel_gains);
        ch0.process_block(left, sidechain, step.ramps);
        ch1.process_block(right, sidechain, step.ramps);
        OutputStage::process_pair(ch0, ch1, left, right, step.ramps, values.link);
        for (ChannelDsp* ch : {&ch0, &ch1})
            if (auto r = ch->take_pending_request()) requests.push_back(*r);
    }
};

std::vector<float> tone(std::size_t n, float amplitude, float hz, std::size_t offset = 0) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amplitude * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i + offset) / kFs);
    return x;
}

bool all_finite(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

TEST(Channel, PowerOffAndMixZeroGiveTheInputDelayedByTheLatency) {
    for (int variant = 0; variant < 2; ++variant) {
        ParameterValues v;
        if (variant == 0)
            v.power = false;
        else
            v.mix = 0.0f;
        Rig rig(v);
        const std::size_t l = ChannelDsp::latency_samples(kFs);
        ASSERT_EQ(l, 50u);
        const std::size_t total = 1024;
        std::vector<float> in = tone(total, 0.5f, 440.0f);
        // samples beyond ±8 reach the dry path clipped to ±8
        in[100] = 20.0f;
        in[101] = -1e6f;
        in[102] = 8.0f;
        in[103] = -7.5f;
        std::vector<float> out(total), right(total);
        for (std::size_t at = 0; at < total; at += 256) {
            std::vector<float> l0(in.begin() + at, in.begin() + at + 256), r0 = l0;
            rig.block(l0, r0);
            std::copy(l0.begin(), l0.end(), out.begin() + at);
        }
        for (std::size_t i = 0; i < total; ++i)
            EXPECT_EQ(out[i], i < l ? 0.0f : std::clamp(in[i - l], -8.0f, 8.0f)) << variant << " " << i;
    }
}

TEST(Channel, OnlyCapsuleSupplyAndOversamplingChangesFade) {
    struct Case {
        const char* name;
        void (*change)(ParameterValues&);
        bool fades;
    };
    const Case cases[] = {
        {"threshold", [](ParameterValues& v) { v.thr = 8.0f; }, false},
        {"ratio", [](ParameterValues& v) { v.ratio = 1.0f; }, false},
        {"release", [](ParameterValues& v) { v.time = 9.0f; }, false},
        {"gain", [](ParameterValues& v) { v.gain = 7.0f; }, false},
        {"photocell", [](ParameterValues& v) { v.opto = 3; }, false},
        {"light memory", [](ParameterValues& v) { v.lmem = false; }, false},
        {"feedback", [](ParameterValues& v) { v.fb = false; }, false},
        {"capsule", [](ParameterValues& v) { v.caps = 9; }, true},
        {"supply", [](ParameterValues& v) { v.feed = 0; }, true},
        {"oversampling", [](ParameterValues& v) { v.os = 0; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(ParameterValues{}, kFs, std::make_shared<RebuildSlots>());
        c.change(rig.values);
        std::vector<float> x = tone(120, 0.3f, 500.0f), xr = x;
        rig.block(x, xr);
        if (c.fades) {
            // 120 of the 240 fade-out samples: halfway down, one request per channel
            EXPECT_NEAR(rig.ch0.fade().fade_gain(), 0.5f, 0.01f);
            EXPECT_EQ(rig.requests.size(), 2u);
        } else {
            EXPECT_EQ(rig.ch0.fade().fade_gain(), 1.0f);
            EXPECT_TRUE(rig.requests.empty());
            EXPECT_TRUE(BlockSettings::eq(rig.ch0.applied_settings(), BlockSettings::from_values(rig.values)));
        }
    }
}

TEST(Channel, GainPotFollowsTheKnobWithATenMillisecondTimeConstant) {
    // Position p = ln(1 + 80 R/1e6)/ln 81 moves toward its target by 1 − exp(−1/(0.01 fs)) per
    // sample: after 10 ms it has covered 1 − 1/e of the way, after 20 ms 1 − 1/e², across blocks.
    ParameterValues v;
    v.gain = 2.0f;  // p = 0.2
    Rig rig(v);
    const auto slot_ohms = [&rig] {
        return rig.ch0.compressor().audio().resistor_slots[compressor::AudioPathCircuit::kGainPotSlot];
    };
    EXPECT_NEAR(rig.ch0.gain_pot_position(), 0.2, 1e-12);
    rig.values.gain = 8.0f;  // target 0.8
    std::vector<float> x(480), xr(480);
    rig.block(x, xr);
    EXPECT_NEAR(rig.ch0.gain_pot_position(), 0.8 - 0.6 * std::exp(-1.0), 1e-9);
    rig.block(x, xr);
    const double p = rig.ch0.gain_pot_position();
    EXPECT_NEAR(p, 0.8 - 0.6 * std::exp(-2.0), 1e-9);
    EXPECT_NEAR(slot_ohms(), (std::pow(81.0, p) - 1.0) * 1e6 / 80.0, 1e-6);
    // Down to 0: the circuit never sees less than 1 ohm, and the position lands on the target.
    rig.values.gain = 0.0f;
    for (int b = 0; b < 20; ++b) rig.block(x, xr);
    EXPECT_EQ(rig.ch0.gain_pot_position(), 0.0);
    EXPECT_EQ(slot_ohms(), 1.0);
}

TEST(Channel, EmptyBlockReturnsNoReduction) {
    Rig rig(ParameterValues{});
    std::vector<float> empty;
    BlockRamps ramps;
    const double r = rig.ch0.process_block(empty, std::nullopt, ramps);
    EXPECT_EQ(r, std::numeric_limits<double>::max() / rig.ch0.compressor().record().reference_ohms);
    EXPECT_EQ(rig.ch0.output().block_length, 0u);
}

TEST(Channel, BadInputNeverReachesTheOutput) {
    Rig rig(ParameterValues{});
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> bad = tone(256, 0.5f, 1000.0f);
    const float specials[] = {std::nanf(""), inf, -inf, 1e30f, -1e30f};
    for (std::size_t i = 0; i < bad.size(); ++i)
        if (i % 7 == 0) bad[i] = specials[(i / 7) % 5];
    std::vector<float> right = bad;
    const std::vector<float> short_sidechain = {std::nanf(""), 1e30f, 0.1f};

    rig.block(bad, right);
    EXPECT_TRUE(all_finite(bad));
    EXPECT_TRUE(all_finite(right));
    std::vector<float> empty, empty_r;
    rig.block(empty, empty_r);
    // A block longer than any before, with a sidechain shorter than the block.
    rig.values.ext = true;
    std::vector<float> longer = tone(2000, 0.5f, 200.0f), longer_r = longer;
    rig.block(longer, longer_r, std::span<const float>(short_sidechain));
    EXPECT_TRUE(all_finite(longer));
    EXPECT_TRUE(all_finite(longer_r));
    EXPECT_GE(rig.ch0.output().gain_ratio.size(), 2000u);
    rig.values.ext = false;
    // The state recovers: the next normal block is finite and not silent.
    std::vector<float> normal = tone(512, 0.25f, 440.0f), normal_r = normal;
    rig.block(normal, normal_r);
    EXPECT_TRUE(all_finite(normal));
    float peak = 0.0f;
    for (float s : normal) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.01f);
}

TEST(Channel, NoAllocationOnTheAudioPath) {
    auto slots = std::make_shared<RebuildSlots>();
    ParameterValues v;
    Rig rig(v, kFs, slots);
    std::vector<float> l = tone(1024, 0.3f, 300.0f), r = l;
    const std::vector<float> sc = tone(512, 0.3f, 300.0f);
    rig.block(l, r);  // settle the settings once
    std::vector<std::vector<float>> input;
    for (int b = 0; b < 4; ++b) input.push_back(tone(1024, 0.3f, 300.0f, 1024 * (b + 1)));
    testing::AllocationCounter counter;
    for (int b = 0; b < 4; ++b) {
        std::copy(input[b].begin(), input[b].end(), l.begin());
        std::copy(input[b].begin(), input[b].end(), r.begin());
        rig.values.gain = 2.0f + b;  // compressor settings change in place
        rig.values.link = b % 2 == 0;
        rig.values.ext = b == 3;
        rig.block(l, r, std::span<const float>(sc));
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(Channel, CapsuleChangeTakesAModelBuiltOnAnotherThread) {
    auto slots = std::make_shared<RebuildSlots>();
    ParameterValues v;
    Rig rig(v, kFs, slots);
    std::vector<float> l(240), r(240);
    rig.block(l, r);
    ASSERT_TRUE(rig.requests.empty());

    rig.values.caps = 0;  // t1
    std::vector<float> x = tone(240, 0.3f, 500.0f), xr = x;
    rig.block(x, xr);
    ASSERT_EQ(rig.requests.size(), 2u);  // one per channel
    const ModelRebuildRequest req = rig.requests[0];
    EXPECT_EQ(req.capsule, 0);
    EXPECT_EQ(req.supply, 4);
    EXPECT_EQ(req.oversampling, 1);
    EXPECT_EQ(req.sample_rate, kFs);
    EXPECT_EQ(req.config.capsule_index, 0);

    // A model for another sample rate is never installed; a matching one is.
    std::thread builder([&] {
        ModelRebuildRequest wrong = req;
        wrong.sample_rate = 44100.0f;
        auto stale = PreparedPreamp::build(wrong);
        std::lock_guard<std::mutex> lock(slots->slots[0].mutex);
        slots->slots[0].prepared = std::move(stale);
    });
    builder.join();
    for (int b = 0; b < 4; ++b) rig.block(x, xr);
    EXPECT_EQ(rig.ch0.applied_settings().capsule_index, 5);
    EXPECT_EQ(rig.ch0.fade().fade_gain(), 0.0f);

    std::thread task([&] {
        for (int s = 0; s < 2; ++s) {
            auto model = PreparedPreamp::build(req);
            std::lock_guard<std::mutex> lock(slots->slots[s].mutex);
            slots->slots[s].prepared.swap(model);
        }
    });
    task.join();
    {
        testing::AllocationCounter counter;  // the hand-over itself allocates nothing
        rig.block(x, xr);
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_EQ(rig.ch0.applied_settings().capsule_index, 0);
    EXPECT_EQ(rig.ch1.applied_settings().capsule_index, 0);
    EXPECT_EQ(rig.ch0.preamp().config().capsule_index, 0);
    {
        std::lock_guard<std::mutex> lock(slots->slots[0].mutex);
        ASSERT_TRUE(slots->slots[0].prepared);
        EXPECT_TRUE(slots->slots[0].prepared->taken);
        EXPECT_EQ(slots->slots[0].prepared->model.config().capsule_index, 5);  // the old model
    }
    // Fades back in over 20 ms; the output stays finite all the way.
    for (int b = 0; b < 5; ++b) {
        rig.block(x, xr);
        EXPECT_TRUE(all_finite(x));
    }
    EXPECT_EQ(rig.ch0.fade().fade_gain(), 1.0f);
    EXPECT_EQ(rig.ch0.alignment(), 0u);  // t1 at 48 kHz
}

TEST(Channel, LockedSlotFallsBackInPlaceAfterOneSecond) {
    auto slots = std::make_shared<RebuildSlots>();
    ParameterValues v;
    Rig rig(v, kFs, slots);
    std::unique_lock<std::mutex> held(slots->slots[0].mutex);  // the task never lets go
    rig.values.os = 2;
    std::vector<float> x(480), xr(480);
    int blocks = 0;
    while (rig.ch0.current_oversampling() != OversamplingChoice::x4 && blocks < 200) {
        rig.block(x, xr);
        ++blocks;
    }
    // 240 samples of fade-out and 48000 at zero gain: the 101st block of 480.
    EXPECT_EQ(blocks, 101);
    EXPECT_EQ(rig.ch0.stage_index(), 4);
    EXPECT_EQ(rig.ch0.latency(), 50u);
    // Channel 1's slot was free but empty, so it fell back too; requests were re-posted.
    EXPECT_EQ(rig.ch1.current_oversampling(), OversamplingChoice::x4);
    EXPECT_EQ(rig.requests.size(), 2u * 4u);  // first post and three re-posts, per channel
}

TEST(Channel, OfflineReconfiguresInPlaceAfterTheFadeOut) {
    ParameterValues v;
    Rig rig(v);  // no slots
    rig.values.feed = 0;
    std::vector<float> x(480), xr(480);
    rig.block(x, xr);  // 5 ms of fade-out is about 240 samples
    EXPECT_TRUE(rig.requests.empty());
    EXPECT_EQ(rig.ch0.applied_settings().supply_index, 0);
    EXPECT_EQ(rig.ch0.preamp().config().supply_index, 0);
    // installed after about 240 samples, then rising for the other 240: about a quarter of the fade-in
    EXPECT_NEAR(rig.ch0.fade().fade_gain(), 240.0f / 960.0f, 0.01f);
}

TEST(Channel, ShortOrBadSidechainSamplesKeyAsZerosOrClipped) {
    // A present sidechain feeds the key even where it has no usable sample: past its end the key
    // is 0 (not the internal key), a non-finite sample counts as 0 and a large one as ±8.
    ParameterValues v;
    v.thr = 9.0f;
    Rig bad(v), clean(v), internal(v);
    const std::vector<float> short_sc = {std::nanf(""), 20.0f, -std::numeric_limits<float>::infinity(), 0.5f};
    std::vector<float> padded_sc(480, 0.0f);
    padded_sc[1] = 8.0f;
    padded_sc[3] = 0.5f;
    const std::vector<float> empty_sc, zero_sc(480, 0.0f);
    bool same = true, differs_from_internal = false;
    for (int b = 0; b < 20; ++b) {
        std::vector<float> x = tone(480, 0.9f, 200.0f, 480 * b), xr = x;
        std::vector<float> y = x, yr = x, z = x, zr = x;
        bad.block(x, xr, std::span<const float>(b == 0 ? short_sc : empty_sc));
        clean.block(y, yr, std::span<const float>(b == 0 ? padded_sc : zero_sc));
        internal.block(z, zr);
        same = same && x == y && xr == yr;
        differs_from_internal = differs_from_internal || x != z;
    }
    EXPECT_TRUE(same);
    EXPECT_TRUE(differs_from_internal);
}

}  // namespace
}  // namespace kesmor::dsp

// The whole channel against a recording: a fixed stimulus through ChannelDsp and the output
// stage at each oversampling choice, compared with the committed output within the accuracy
// bounds of the circuits (difference RMS 100 dB and peak 80 dB below the signal's). Also what
// the channel hands the output stage (its DC blocker), and a reset channel against a new one.
// A bit-for-bit comparison would tie the test to the circuits' last bits, which may move.
//
// To record a new reference after a deliberate change of the sound, run the test with
// KESMOR_RECORD_CHANNEL_REFERENCE naming the file to write (then commit that file as
// tests/data/channel_reference.f32).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "kesmor/dsp/channel_dsp.hpp"
#include "kesmor/dsp/output_stage.hpp"

namespace kesmor::dsp {
namespace {

constexpr float kFs = 48000.0f;
constexpr std::size_t kLength = 4800;  // 100 ms per oversampling choice
constexpr OversamplingChoice kChoices[] = {OversamplingChoice::off, OversamplingChoice::x2, OversamplingChoice::x4};
// Block lengths of the run, repeated: odd and short ones included, so block edges fall anywhere.
constexpr std::size_t kBlocks[] = {480, 37, 1024, 1, 256, 333};

// A low tone whose level rises into compression and falls back, a quiet high tone, and a click.
std::vector<float> stimulus(std::size_t n) {
    std::vector<float> x(n);
    const double two_pi = 6.283185307179586;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kFs;
        const double envelope = i < n / 2 ? 0.05 + 1.1 * t / 0.05 : 0.05 + 1.1 * (0.1 - t) / 0.05;
        double v = envelope * std::sin(two_pi * 220.0 * t) + 0.02 * std::sin(two_pi * 3100.0 * t);
        if (i == n / 4) v += 0.8;
        x[i] = static_cast<float>(v);
    }
    return x;
}

ParameterValues reference_values() {
    ParameterValues v;  // the parameter set's defaults, a little more compression
    v.thr = 6.5f;
    v.gain = 4.0f;
    return v;
}

// A channel as the plug-in prepares it: built, sized, given the wanted choice, reset.
struct OneChannel {
    ParameterValues values;
    RampState ramps;
    ChannelDsp channel;

    OneChannel(const ParameterValues& v, OversamplingChoice choice)
        : values(v), channel(BlockSettings::from_values(v), kFs) {
        channel.ensure_capacity(1024);
        channel.set_wanted_oversampling(choice);
        channel.reset();
        ramps.prime(v);
    }

    // Runs x in the block lengths above through the channel and its output stage.
    std::vector<float> run(std::vector<float> x) {
        const BlockSettings s = BlockSettings::from_values(values);
        std::size_t done = 0;
        for (std::size_t b = 0; done < x.size(); ++b) {
            const std::size_t n = std::min(kBlocks[b % std::size(kBlocks)], x.size() - done);
            std::span<float> block(x.data() + done, n);
            channel.apply_settings(s);
            const BlockStep step = ramps.advance(values, n, kFs);
            channel.set_channel_gains(step.channel_gains);
            channel.process_block(block, std::nullopt, step.ramps);
            OutputStage::process_channel(channel.output(), block, std::nullopt, step.ramps);
            done += n;
        }
        return x;
    }
};

std::vector<float> read_reference() {
    std::ifstream in(KESMOR_DSP_TEST_DATA "/channel_reference.f32", std::ios::binary);
    std::vector<float> samples(kLength * std::size(kChoices));
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    if (!in || in.peek() != std::char_traits<char>::eof()) return {};
    return samples;
}

double rms(const float* a, const float* b, std::size_t n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - (b != nullptr ? static_cast<double>(b[i]) : 0.0);
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(n));
}

double peak(const float* a, const float* b, std::size_t n) {
    double p = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        p = std::max(p, std::fabs(static_cast<double>(a[i]) - (b != nullptr ? static_cast<double>(b[i]) : 0.0)));
    return p;
}

TEST(ChannelReference, EachOversamplingChoiceMatchesTheRecording) {
    std::vector<float> got;
    for (OversamplingChoice choice : kChoices) {
        OneChannel rig(reference_values(), choice);
        const std::vector<float> y = rig.run(stimulus(kLength));
        got.insert(got.end(), y.begin(), y.end());
    }
    if (const char* path = std::getenv("KESMOR_RECORD_CHANNEL_REFERENCE")) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(got.data()), static_cast<std::streamsize>(got.size() * sizeof(float)));
        ASSERT_TRUE(out.good()) << path;
    }
    const std::vector<float> want = read_reference();
    ASSERT_EQ(want.size(), got.size()) << "the recording is missing or has another length";
    for (std::size_t c = 0; c < std::size(kChoices); ++c) {
        const float* w = want.data() + c * kLength;
        const float* g = got.data() + c * kLength;
        const double signal_rms = rms(w, nullptr, kLength);
        const double signal_peak = peak(w, nullptr, kLength);
        ASSERT_GT(signal_rms, 0.01) << "choice " << c;  // a recording of real signal, not of silence
        EXPECT_LE(rms(g, w, kLength), signal_rms * 1e-5) << "choice " << c;    // −100 dB
        EXPECT_LE(peak(g, w, kLength), signal_peak * 1e-4) << "choice " << c;  // −80 dB
    }
}

TEST(ChannelReference, TheChannelsDcBlockerIsAnEightHertzHighPass) {
    // A constant into the channel's own output state decays as R^k with the R the channel
    // computed for its rate; the corner follows from the decay.
    for (float fs : {44100.0f, 48000.0f, 96000.0f}) {
        ChannelDsp channel(BlockSettings::from_values(ParameterValues{}), fs);
        ChannelOutput o = channel.output();
        const std::size_t n = 2048;
        o.ensure_capacity(n);
        std::fill(o.gain_ratio.begin(), o.gain_ratio.begin() + n, 1.0f);
        o.block_length = n;
        o.alignment_delay = 0;
        std::vector<float> buf(n, 0.5f);
        BlockRamps wet;
        wet.mix_from = wet.mix_to = 1.0f;
        wet.power_from = wet.power_to = 1.0f;
        OutputStage::process_channel(o, buf, std::nullopt, wet);
        ASSERT_EQ(buf[0], 0.5f);
        const double per_sample = -std::log(static_cast<double>(buf[n - 1]) / buf[0]) / static_cast<double>(n - 1);
        const double corner_hz = per_sample * fs / 6.283185307179586;
        EXPECT_NEAR(corner_hz, 8.0, 0.04) << fs;
    }
}

TEST(ChannelReference, AResetChannelRunsLikeANewOne) {
    for (OversamplingChoice choice : kChoices) {
        // The light memory is the one state that survives a reset by design: off here.
        ParameterValues v = reference_values();
        v.lmem = false;
        OneChannel used(v, choice);
        // Run it hard with other compressor settings and a sidechain-free burst, then bring the
        // settings back and reset it.
        used.values.thr = 9.0f;
        used.values.time = 8.0f;
        used.values.gain = 7.0f;
        std::vector<float> burst = stimulus(kLength);
        for (float& s : burst) s *= 3.0f;
        (void)used.run(burst);
        used.values = v;
        used.channel.apply_settings(BlockSettings::from_values(v));
        used.channel.reset();
        used.ramps.prime(v);

        OneChannel fresh(v, choice);
        const std::vector<float> a = used.run(stimulus(kLength));
        const std::vector<float> b = fresh.run(stimulus(kLength));
        ASSERT_EQ(a.size(), b.size());
        // The circuits' DC points start from their present solutions, so the reset channel may
        // settle a few ulps away from the new one: compared within the same bounds as above.
        EXPECT_LE(rms(a.data(), b.data(), a.size()), rms(b.data(), nullptr, b.size()) * 1e-5)
            << static_cast<int>(choice);
        EXPECT_LE(peak(a.data(), b.data(), a.size()), peak(b.data(), nullptr, b.size()) * 1e-4)
            << static_cast<int>(choice);
    }
}

}  // namespace
}  // namespace kesmor::dsp

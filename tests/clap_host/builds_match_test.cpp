// The four CPU-level builds of KES-MOR.clap compute the same numbers: one fixed input with a
// capsule change and an oversampling change, rendered through each build the processor can
// run, gives bit-identical output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clap/ext/render.h"
#include "kesmor/loader/build_level.hpp"
#include "test_host.hpp"

namespace kesmor::testhost {
namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 512;
constexpr std::uint32_t kBlocks = 282;             // about three seconds
constexpr std::uint32_t kCapsuleBlock = 94;        // one second in: capsule to n387
constexpr std::uint32_t kOversamplingBlock = 188;  // two seconds in: oversampling to 4x
constexpr clap_id kCapsParam = 1;
constexpr clap_id kOsParam = 14;

struct Build {
    kesmor::loader::Level level;
    const char* path;
};
constexpr Build kBuilds[] = {
    {4, KESMOR_PLUGIN_BUILD_V4}, {3, KESMOR_PLUGIN_BUILD_V3}, {2, KESMOR_PLUGIN_BUILD_V2}, {1, KESMOR_PLUGIN_BUILD_V1}};

// A stepped sine: level and pitch change every quarter second, the right channel a little
// quieter and out of phase with the left, so the compressor and the stereo link both work.
float input_sample(int channel, std::uint64_t n) {
    static constexpr float kLevels[] = {0.05f, 0.4f, 0.9f, 0.15f, 0.7f};
    static constexpr float kPitches[] = {110.0f, 440.0f, 1000.0f, 3100.0f, 220.0f, 7000.0f};
    const std::uint64_t step = n / 12000;
    const float level = kLevels[step % 5] * (channel == 0 ? 1.0f : 0.8f);
    const float phase = 6.2831853f * kPitches[step % 6] * static_cast<float>(n % 48000) / 48000.0f;
    return level * std::sin(channel == 0 ? phase : phase + 1.3f);
}

// Output of both channels, sample by sample, as float bit patterns; empty with the reason in
// `error` when the build cannot be driven.
struct Render {
    std::vector<std::uint32_t> bits[2];
    std::uint32_t latency = 0;
    std::string error;
};

Render render(const std::string& path) {
    Render result;
    LoadedModule module(path);
    if (!module.error.empty()) {
        result.error = "load: " + module.error;
        return result;
    }
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(module.entry()->get_factory(CLAP_PLUGIN_FACTORY_ID));
    TestHost host;
    const clap_plugin_t* p =
        factory ? factory->create_plugin(factory, host.record(), "com.vek-plugin.kes-mor") : nullptr;
    if (p == nullptr || !p->init(p)) {
        result.error = "no plug-in instance";
        if (p != nullptr) p->destroy(p);
        return result;
    }
    // Offline, a model change reconfigures in place at a fixed sample instead of waiting for
    // the background task, so the output does not depend on thread timing.
    const auto* render_ext = extension<clap_plugin_render_t>(p, CLAP_EXT_RENDER);
    if (render_ext == nullptr || !render_ext->set(p, CLAP_RENDER_OFFLINE) || !p->activate(p, kRate, 1, kBlock) ||
        !p->start_processing(p)) {
        result.error = "offline activation failed";
        p->destroy(p);
        return result;
    }
    result.latency = extension<clap_plugin_latency_t>(p, CLAP_EXT_LATENCY)->get(p);
    AudioBlock audio(kBlock, false);
    OutputEvents out;
    for (int c = 0; c < 2; ++c) result.bits[c].reserve(std::size_t{kBlock} * kBlocks);
    for (std::uint32_t b = 0; b < kBlocks && result.error.empty(); ++b) {
        for (int c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < kBlock; ++i) audio.in[c][i] = input_sample(c, std::uint64_t{b} * kBlock + i);
        InputEvents in;
        if (b == kCapsuleBlock) in.param_value(100, kCapsParam, 2.0);     // n387
        if (b == kOversamplingBlock) in.param_value(300, kOsParam, 2.0);  // 4x
        if (p->process(p, audio.process(in.list(), out.list())) == CLAP_PROCESS_ERROR) result.error = "process error";
        for (int c = 0; c < 2; ++c)
            for (float v : audio.out[c]) {
                std::uint32_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                result.bits[c].push_back(bits);
            }
    }
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
    return result;
}

TEST(PluginBuilds, EveryRunnableLevelGivesBitIdenticalOutput) {
    const kesmor::loader::Level cpu = kesmor::loader::cpu_level();
    const Render* reference = nullptr;
    int reference_level = 0;
    std::vector<std::unique_ptr<Render>> renders;
    for (const Build& build : kBuilds) {
        if (build.level > cpu) {
            std::printf("skipping v%d: the processor is v%d\n", build.level, cpu);
            continue;
        }
        SCOPED_TRACE(::testing::Message() << "v" << int{build.level});
        renders.push_back(std::make_unique<Render>(render(build.path)));
        const Render& r = *renders.back();
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.bits[0].size(), std::size_t{kBlock} * kBlocks);
        if (reference == nullptr) {
            // The rendering must be a real signal for the comparison to mean anything.
            double energy[2] = {0, 0};
            for (int c = 0; c < 2; ++c)
                for (std::uint32_t b : r.bits[c]) {
                    float v;
                    std::memcpy(&v, &b, sizeof v);
                    ASSERT_TRUE(std::isfinite(v));
                    energy[c] += double{v} * v;
                }
            EXPECT_GT(energy[0], 1.0);
            EXPECT_GT(energy[1], 1.0);
            reference = &r;
            reference_level = build.level;
            continue;
        }
        EXPECT_EQ(r.latency, reference->latency);
        for (int c = 0; c < 2; ++c) {
            std::size_t first = 0;
            while (first < r.bits[c].size() && r.bits[c][first] == reference->bits[c][first]) ++first;
            EXPECT_EQ(first, r.bits[c].size())
                << "channel " << c << " differs from v" << reference_level << " first at sample " << first;
        }
    }
    if (renders.size() < 2) GTEST_SKIP() << "fewer than two levels can run on this processor";
}

}  // namespace
}  // namespace kesmor::testhost

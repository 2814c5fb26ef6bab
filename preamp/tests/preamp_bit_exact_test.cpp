// Bit-exactness guard of the preamp's numbers: a fixed stimulus through every capsule x supply
// model, and fixed step sequences through the transistor stage, folded into checksums of every
// output sample and every committed node voltage. The constants were recorded from the reference
// implementation; a rewrite for speed must reproduce them bit for bit (the numbers are part of the
// behaviour, and every CPU level computes the same ones). A mismatch prints the new table.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

#include "kesmor/mna/mna_solver.hpp"
#include "kesmor/preamp/capsule_voicing.hpp"
#include "kesmor/preamp/preamp.hpp"
#include "kesmor/preamp/supply_feed.hpp"
#include "kesmor/preamp/transistor_stage.hpp"

namespace kesmor::preamp {
namespace {

// FNV-1a over the bit patterns of the values.
struct Checksum {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void add_bits(std::uint64_t bits, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            h ^= (bits >> (8 * i)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    void add(float v) { add_bits(std::bit_cast<std::uint32_t>(v), 4); }
    void add(double v) { add_bits(std::bit_cast<std::uint64_t>(v), 8); }
    void add(std::uint64_t v) { add_bits(v, 8); }
    void add(const TransistorStage& s) {
        for (const double v : s.committed_solution()) add(v);
        add(static_cast<std::uint64_t>(s.consecutive_failures()));
    }
};

constexpr float kRate = 96000.0f;

float tone(std::size_t i, float frequency, float amplitude) {
    return amplitude * std::sin(2.0f * std::numbers::pi_v<float> * frequency * static_cast<float>(i) / kRate);
}

// Two tones, a level change while they play (the collector load moves every sample), a loud low
// tone, silence and an impulse: 3840 samples.
std::uint64_t preamp_checksum(std::uint8_t capsule, std::uint8_t supply) {
    PreampConfig config;
    config.capsule_index = capsule;
    config.supply_index = supply;
    Preamp p(config, kRate / 2.0f);
    p.set_processing_rate(kRate);
    Checksum sum;
    sum.add(p.stage());
    for (std::size_t i = 0; i < 3840; ++i) {
        if (i == 960) {
            PreampConfig lower = config;
            lower.stage_level = 0.3;
            p.reconfigure(lower);
        }
        float x = 0.0f;
        if (i < 1920) {
            x = tone(i, 1000.0f, 0.5f) + tone(i, 7300.0f, 0.2f);
        } else if (i < 2880) {
            x = tone(i, 150.0f, 4.0f);
        } else if (i == 3360) {
            x = 8.0f;
        }
        sum.add(p.process_sample(x));
        sum.add(p.stage());
    }
    return sum.h;
}

// By capsule (rows) and supply (columns).
constexpr std::array<std::array<std::uint64_t, kSupplyCount>, kCapsuleCount> kPreampChecksums = {{
    {0x2624d094443d09e5ull, 0x795bace1ff465562ull, 0x4b6f24cf91246008ull, 0xdb07da3f1c851785ull, 0x982cf6846b4ace84ull, 0xef1b45b3475e1823ull, 0x10aebab882227be8ull},
    {0x0f8cac8e1de3e810ull, 0x3bb668631b8ca342ull, 0xd2517631a29dff83ull, 0x3277017469ce4a0full, 0xf88ea8c9ea57e0c0ull, 0xefce38745d0ad7ffull, 0x1f21c77fd0362e71ull},
    {0xb8de8602ad8f71afull, 0x5a828d976298e9c9ull, 0x1f8e468854227e1bull, 0x75c0ff69a9489318ull, 0x7fe141ad905fa4b3ull, 0x9477561f38db720aull, 0x00f0d72701457689ull},
    {0xe740d55b8881090full, 0x4e1bd5dbacd19721ull, 0xc51750503b9f6b9cull, 0xa3d27f7162ffe8b5ull, 0x9fd1f708bf0bef9aull, 0xa74e7b6fc6a81e99ull, 0xa455a99465a1f3e4ull},
    {0x2e07476ac6a8e62dull, 0xa4c27e51b30e2e6aull, 0xf8af3eb74e3a0840ull, 0x36b2464c46f24615ull, 0x3cdfd0836f18a2a7ull, 0x10db5eeaed2005ffull, 0xb48600e8e2e7d314ull},
    {0xdadea39532d32de5ull, 0x34ab87465bd179f3ull, 0x040cfd3d82e463bbull, 0x5165b79fa0571fc0ull, 0x7470063b8ab2b041ull, 0xddc456550dc8efa9ull, 0x27178dc9541c0454ull},
    {0x1cfa4ec34be8eb3eull, 0x99e19c0df7cd194dull, 0xf387a32b35c8cd72ull, 0xb2e527ee2c1597edull, 0x038abaa51be4921dull, 0x3a0f72efbcbc8af4ull, 0x53d202270253f1d5ull},
    {0x2b85fa6323595f27ull, 0x6c464998088d766aull, 0x4022d811d4cae3b5ull, 0xa1b816e1729a99fbull, 0xc30c4ce6caee1c61ull, 0x4861e4a868a0dcd8ull, 0x9cb958c50aa28ad1ull},
    {0xff2eaa7751ecc278ull, 0x49b149a060f4ce48ull, 0x870e10c2251e511cull, 0xe3949fb579aa3437ull, 0x6bef8d6090d215b6ull, 0xbd34b362ea35dd53ull, 0xa936154ea5da4571ull},
    {0xf7dd051b5a80c233ull, 0xd345c7259a42c6b3ull, 0x55bd0722ddfa068cull, 0x7d288ce5e1e52ef0ull, 0x98ba6ce8e968c15bull, 0xc3857ff5d001baccull, 0x44cc3509ab9f97aeull},
}};

TEST(PreampBitExact, EveryCapsuleAndSupplyReproducesItsChecksum) {
    std::array<std::array<std::uint64_t, kSupplyCount>, kCapsuleCount> got{};
    bool same = true;
    for (std::uint8_t c = 0; c < kCapsuleCount; ++c) {
        for (std::uint8_t s = 0; s < kSupplyCount; ++s) {
            got[c][s] = preamp_checksum(c, s);
            EXPECT_EQ(got[c][s], kPreampChecksums[c][s]) << "capsule " << int(c) << " supply " << int(s);
            same = same && got[c][s] == kPreampChecksums[c][s];
        }
    }
    if (!same) {
        for (const auto& row : got) {
            std::printf("    {");
            for (std::size_t s = 0; s < row.size(); ++s) {
                std::printf("0x%016llxull%s", static_cast<unsigned long long>(row[s]), s + 1 < row.size() ? ", " : "");
            }
            std::printf("},\n");
        }
    }
}

// The stage on its own, on paths the preamp's stimulus rarely takes: steps that fail and split
// (a 100 V rail switched on from rest), a drive that is not a number, both drive modes and an
// unknown mode with resistances below the floor, and a settle at each. The success of every step
// enters the checksum too.
std::uint64_t stage_checksum() {
    Checksum sum;
    for (std::uint8_t supply = 0; supply < kSupplyCount; ++supply) {
        TransistorStage stage(kRate, 100.0, 0.7, supply, false);
        for (int i = 0; i < 24; ++i) {
            sum.add(static_cast<std::uint64_t>(stage.solve(StageDrive{0, 150.0, 0.0}, 1e-3, 0)));
            sum.add(stage);
        }
        stage.set_supply_voltage(13.0);
        for (const StageDrive& d : {StageDrive{0, 90.0, 0.0}, StageDrive{1, 0.4, 300.0}, StageDrive{7, 0.25, 0.0},
                                    StageDrive{1, -2.0, 0.5}, StageDrive{0, std::nan(""), 0.0}}) {
            stage.settle(d);
            sum.add(stage);
            for (int i = 0; i < 48; ++i) {
                stage.set_stage_level(0.7 - 0.01 * i);
                StageDrive moving = d;
                moving.value += 0.05 * i * (i % 2 == 0 ? 1.0 : -1.0);
                sum.add(static_cast<std::uint64_t>(stage.solve(moving, stage.time_step(), 0)));
                sum.add(stage);
            }
        }
    }
    return sum.h;
}

TEST(PreampBitExact, TransistorStageReproducesItsChecksum) {
    const std::uint64_t got = stage_checksum();
    EXPECT_EQ(got, 0x9eb470fb236cab48ull) << std::hex << "0x" << got;
}

// The stage's step solves its own element list: the same numbers as the solver on build_circuit's
// list, bit for bit, in both drive modes, for steps near and far from the present state.
TEST(PreampBitExact, StageStepEqualsTheSolverOnItsElementList) {
    for (const StageDrive& d : {StageDrive{0, 150.0, 0.0}, StageDrive{1, 0.3, 220.0}, StageDrive{3, 0.5, 0.0}}) {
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
            const bool ok = solver.solve(copy.build_circuit(moving, h), previous, TransistorStage::kIterationCap,
                                         expected).ok();
            ASSERT_EQ(stage.solve(moving, h, TransistorStage::kMaxHalvingDepth), ok) << "mode " << d.mode << " step " << i;
            if (!ok) continue;
            for (std::size_t k = 0; k < expected.size(); ++k) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(stage.committed_solution()[k]),
                          std::bit_cast<std::uint64_t>(expected[k]))
                    << "mode " << d.mode << " step " << i << " node " << k + 1;
            }
        }
    }
}

}  // namespace
}  // namespace kesmor::preamp

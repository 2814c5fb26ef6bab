#include "kesmor/loader/build_level.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "child_process.hpp"
#include "fake_cpu.hpp"

namespace kesmor::loader {
namespace {

using test::fake_cpu_of_level;
using test::fake_cpu_probe;
using test::FakeCpu;
using test::g_fake_cpu;

TEST(ParseLevelOverride, AcceptsTheListedSpellingsOnly) {
    struct Case {
        const char* text;
        Level level;
    };
    // Each accepted spelling, and each rejected one, from the rules for VEK_SIMD.
    const Case cases[] = {
        {"1", 1},
        {"v1", 1},
        {"base", 1},
        {"x86-64", 1},
        {"x86-64-x86-64", 1},
        {"x86-64-base", 1},
        {"x86-64-v1", 1},
        {"2", 2},
        {"v2", 2},
        {"x86-64-2", 2},
        {"X86-64-V2", 2},
        {"x86-64-v2", 2},
        {"3", 3},
        {"v3", 3},
        {" V3\n", 3},
        {"4", 4},
        {"v4", 4},
        {"x86-64-v4", 4},
        {"\t\r\n v4 \x0b\x0c", 4},
        {"\xC2\xA0"
         "2\xE3\x80\x80",
         2},  // U+00A0 and U+3000 are White_Space too
        {"\xE2\x80\xA8"
         "BASE\xC2\x85",
         1},  // U+2028 and U+0085
        {"0", 0},
        {"5", 0},
        {"v5", 0},
        {"x86-64-v5", 0},
        {"x86-64-", 0},
        {"avx2", 0},
        {"v 2", 0},
        {"", 0},
        {"   ", 0},
        {"x86-64-x86-64-v2", 0},
        {"vv2", 0},
        {"v2\xC2", 0},
        {"\xE2\x80\x8B"
         "2",
         0},                  // U+200B ZERO WIDTH SPACE is not White_Space
        {"\xEF\xBC\x92", 0},  // FULLWIDTH DIGIT TWO stays as it is
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_level_override(c.text), c.level) << '"' << c.text << '"';
    }
}

TEST(ChooseAllowedLevel, OverrideOnlyLowersTheCpuLevel) {
    struct Case {
        Level cpu;
        const char* vek_simd;  // null = unset
        Level allowed;
    };
    const Case cases[] = {
        {2, "v4", 2},
        {3, " V3\n", 3},
        {4, " V3\n", 3},
        {2, "X86-64-V2", 2},
        {4, "X86-64-V2", 2},
        {2, "x86-64-2", 2},
        {3, "2", 2},
        {4, "x86-64", 1},
        {4, "base", 1},
        {4, "1", 1},
        {4, "x86-64-x86-64", 1},
        {4, "x86-64-base", 1},
        {1, "v1", 1},
        {4, "0", 4},
        {4, "5", 4},
        {3, "v5", 3},
        {3, "x86-64-v5", 3},
        {3, "x86-64-", 3},
        {3, "avx2", 3},
        {3, "v 2", 3},
        {3, "", 3},
        {3, nullptr, 3},
        {4, "2\xFF", 4},  // not UTF-8: ignored
        {1, "v4", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_allowed_level(c.cpu, c.vek_simd), c.allowed)
            << "cpu " << int(c.cpu) << ", VEK_SIMD " << (c.vek_simd ? c.vek_simd : "(unset)");
    }
}

TEST(CpuFeatureDetection, EachMissingFeatureStopsAtItsLevel) {
    using namespace test::cpu_bits;
    enum Register { kLeaf1Ecx, kLeaf7Ebx, kExtEcx };
    struct Case {
        const char* feature;
        Register reg;
        std::uint32_t mask;
        Level level;
    };
    // The three groups of the x86-64 levels: a gap in a group caps the level below it.
    const Case cases[] = {
        {"SSE3", kLeaf1Ecx, kSse3, 1},         {"SSSE3", kLeaf1Ecx, kSsse3, 1},
        {"SSE4.1", kLeaf1Ecx, kSse41, 1},      {"SSE4.2", kLeaf1Ecx, kSse42, 1},
        {"POPCNT", kLeaf1Ecx, kPopcnt, 1},     {"CMPXCHG16B", kLeaf1Ecx, kCx16, 1},
        {"AVX", kLeaf1Ecx, kAvx, 2},           {"AVX2", kLeaf7Ebx, kAvx2, 2},
        {"FMA", kLeaf1Ecx, kFma, 2},           {"BMI1", kLeaf7Ebx, kBmi1, 2},
        {"BMI2", kLeaf7Ebx, kBmi2, 2},         {"F16C", kLeaf1Ecx, kF16c, 2},
        {"LZCNT", kExtEcx, kLzcnt, 2},         {"MOVBE", kLeaf1Ecx, kMovbe, 2},
        {"XSAVE", kLeaf1Ecx, kXsave, 2},       {"OSXSAVE", kLeaf1Ecx, kOsxsave, 2},
        {"AVX512F", kLeaf7Ebx, kAvx512f, 3},   {"AVX512BW", kLeaf7Ebx, kAvx512bw, 3},
        {"AVX512CD", kLeaf7Ebx, kAvx512cd, 3}, {"AVX512DQ", kLeaf7Ebx, kAvx512dq, 3},
        {"AVX512VL", kLeaf7Ebx, kAvx512vl, 3},
    };
    g_fake_cpu = fake_cpu_of_level(4);
    ASSERT_EQ(level_from_features(detect_cpu_features(fake_cpu_probe())), 4);
    for (const Case& c : cases) {
        g_fake_cpu = fake_cpu_of_level(4);
        std::uint32_t& reg = c.reg == kLeaf1Ecx   ? g_fake_cpu.leaf1_ecx
                             : c.reg == kLeaf7Ebx ? g_fake_cpu.leaf7_ebx
                                                  : g_fake_cpu.ext1_ecx;
        reg &= ~c.mask;
        EXPECT_EQ(level_from_features(detect_cpu_features(fake_cpu_probe())), c.level) << c.feature << " missing";
    }
}

TEST(CpuFeatureDetection, OperatingSystemStateAndLeafLimits) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(FakeCpu&);
        Level level;
    };
    // In XCR0, bits 1 and 2 are the SSE and AVX state, bits 5 and 6 the opmask registers and the
    // upper halves of ZMM0-15, bit 7 ZMM16-31. So 0x07 has none of the AVX-512 state and 0x67
    // lacks bit 7; both still allow level 3.
    const Case cases[] = {
        {"AVX2 in CPUID, OS does not save the AVX registers (XCR0 bit 2 clear)",
         [](FakeCpu& c) { c.xcr0 &= ~std::uint64_t{0x4}; }, 2},
        {"AVX2 in CPUID, OS does not save the SSE registers (XCR0 bit 1 clear)",
         [](FakeCpu& c) { c.xcr0 &= ~std::uint64_t{0x2}; }, 2},
        {"AVX-512 in CPUID, OS without opmask and upper ZMM state", [](FakeCpu& c) { c.xcr0 = 0x07; }, 3},
        {"AVX-512 in CPUID, OS without ZMM16-31 state", [](FakeCpu& c) { c.xcr0 = 0x67; }, 3},
        {"highest basic leaf 0: no features at all", [](FakeCpu& c) { c.max_basic_leaf = 0; }, 1},
        {"highest basic leaf 6: leaf 7 bits count as clear", [](FakeCpu& c) { c.max_basic_leaf = 6; }, 2},
        {"no extended leaves: LZCNT counts as clear", [](FakeCpu& c) { c.max_extended_leaf = 0; }, 2},
    };
    for (const Case& c : cases) {
        g_fake_cpu = fake_cpu_of_level(4);
        c.change(g_fake_cpu);
        EXPECT_EQ(level_from_features(detect_cpu_features(fake_cpu_probe())), c.level) << c.what;
    }

    // Leaf 7 must not even be read below it, and XGETBV (which faults without OSXSAVE) not without it.
    g_fake_cpu = fake_cpu_of_level(4);
    // The new fake processor also brings fresh read counters, so the reads of the cases above do
    // not count here.
    g_fake_cpu.max_basic_leaf = 6;
    (void)detect_cpu_features(fake_cpu_probe());
    EXPECT_EQ(g_fake_cpu.leaf7_reads, 0);
    g_fake_cpu = fake_cpu_of_level(4);
    g_fake_cpu.leaf1_ecx &= ~test::cpu_bits::kOsxsave;
    (void)detect_cpu_features(fake_cpu_probe());
    EXPECT_EQ(g_fake_cpu.xgetbv_reads, 0);
}

// The kernel lists in /proc/cpuinfo only the features it has enabled, including the
// register state; that gives the level independently of our own CPUID reading.
Level level_from_proc_cpuinfo() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    std::set<std::string> flags;
    while (std::getline(in, line)) {
        // Matches at the start of the line only, and the first such line is enough: the first
        // listed processor stands for all.
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string word; words >> word;) flags.insert(word);
        break;
    }
    const auto all = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (!flags.count(name)) return false;
        }
        return true;
    };
    // 0 is no level but the sign that no flags were read, also when the file cannot be opened; the
    // caller then skips its comparison.
    if (flags.empty()) return 0;
    // The kernel has its own names for some features: pni is SSE3, cx16 is CMPXCHG16B, and abm
    // below covers LZCNT.
    if (!all({"pni", "ssse3", "sse4_1", "sse4_2", "popcnt", "cx16"})) return 1;
    if (!all({"avx", "avx2", "fma", "bmi1", "bmi2", "f16c", "abm", "movbe"})) return 2;
    if (!all({"avx512f", "avx512bw", "avx512cd", "avx512dq", "avx512vl"})) return 3;
    return 4;
}

TEST(CpuLevel, ThisMachineAgreesWithTheKernel) {
    // In a child: the detection is kept per process, and other scenarios fake the processor.
    const test::ChildOutcome outcome = test::run_in_child([] {
        const Level first = cpu_level();
        // A second answer that differs adds a suffix, which makes the comparison with the plain
        // label fail.
        return std::string(level_label(first)) + (cpu_level() == first ? "" : " (changed)");
    });
    // Printed before the possible skip, so the log shows the level even where there is nothing to
    // compare it with.
    std::cout << "[ loader ] cpu_level of this machine: " << outcome.output << '\n';
    const Level expected = level_from_proc_cpuinfo();
    if (expected == 0) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
    EXPECT_EQ(outcome.output, level_label(expected));
}

// The faked processor is level 4, so the override alone decides. The first call turns "v2" into 2
// and the second must repeat it; reading the variable again would give "2 1".
TEST(AllowedLevel, IsDecidedOncePerProcess) {
    const test::ChildOutcome outcome = test::run_in_child([] {
        test::clear_loader_environment();
        test::use_fake_cpu_of_level(4);
        ::setenv("VEK_SIMD", "v2", 1);
        std::string report = std::to_string(allowed_level());
        ::setenv("VEK_SIMD", "v1", 1);  // too late: the level is kept
        report += ' ';
        report += std::to_string(allowed_level());
        return report;
    });
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.output, "2 2");
}

}  // namespace
}  // namespace kesmor::loader

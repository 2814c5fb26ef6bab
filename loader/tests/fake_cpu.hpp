#pragma once
// A processor as CPUID and XGETBV describe it, for feature detection of machines this one is not.
// Bit positions are those of the processor manuals' CPUID tables.

#include <cstdint>

#include "kesmor/loader/build_level.hpp"

namespace kesmor::loader::test {

struct FakeCpu {
    std::uint32_t max_basic_leaf = 0;
    std::uint32_t leaf1_ecx = 0;
    std::uint32_t leaf7_ebx = 0;
    std::uint32_t max_extended_leaf = 0;
    std::uint32_t ext1_ecx = 0;
    std::uint64_t xcr0 = 0;
    int leaf7_reads = 0;
    int xgetbv_reads = 0;
};

namespace cpu_bits {
constexpr std::uint32_t bit(unsigned n) { return std::uint32_t{1} << n; }
// leaf 1 ECX
constexpr std::uint32_t kSse3 = bit(0), kSsse3 = bit(9), kFma = bit(12), kCx16 = bit(13), kSse41 = bit(19),
                        kSse42 = bit(20), kMovbe = bit(22), kPopcnt = bit(23), kXsave = bit(26), kOsxsave = bit(27),
                        kAvx = bit(28), kF16c = bit(29);
// leaf 7 EBX
constexpr std::uint32_t kBmi1 = bit(3), kAvx2 = bit(5), kBmi2 = bit(8), kAvx512f = bit(16), kAvx512dq = bit(17),
                        kAvx512cd = bit(28), kAvx512bw = bit(30), kAvx512vl = bit(31);
// leaf 0x80000001 ECX
constexpr std::uint32_t kLzcnt = bit(5);
// XCR0: x87, SSE, AVX; opmask, ZMM upper halves, ZMM16-31
constexpr std::uint64_t kXcr0Avx = 0x07, kXcr0Avx512 = 0xE7;
}  // namespace cpu_bits

inline FakeCpu g_fake_cpu;

inline CpuidRegisters fake_cpuid(std::uint32_t leaf, std::uint32_t) {
    CpuidRegisters r;
    if (leaf == 0) r.eax = g_fake_cpu.max_basic_leaf;
    if (leaf == 1) r.ecx = g_fake_cpu.leaf1_ecx;
    if (leaf == 7) {
        ++g_fake_cpu.leaf7_reads;
        r.ebx = g_fake_cpu.leaf7_ebx;
    }
    if (leaf == 0x80000000u) r.eax = g_fake_cpu.max_extended_leaf;
    if (leaf == 0x80000001u) r.ecx = g_fake_cpu.ext1_ecx;
    return r;
}

inline std::uint64_t fake_xgetbv(std::uint32_t) {
    ++g_fake_cpu.xgetbv_reads;
    return g_fake_cpu.xcr0;
}

inline CpuProbe fake_cpu_probe() { return {fake_cpuid, fake_xgetbv}; }

// A processor with every feature of `level` and none above it, its OS saving what it needs.
inline FakeCpu fake_cpu_of_level(Level level) {
    using namespace cpu_bits;
    FakeCpu cpu;
    cpu.max_basic_leaf = 0x0D;
    cpu.max_extended_leaf = 0x80000008u;
    if (level >= 2) cpu.leaf1_ecx |= kSse3 | kSsse3 | kCx16 | kSse41 | kSse42 | kPopcnt;
    if (level >= 3) {
        cpu.leaf1_ecx |= kFma | kMovbe | kXsave | kOsxsave | kAvx | kF16c;
        cpu.leaf7_ebx |= kBmi1 | kAvx2 | kBmi2;
        cpu.ext1_ecx |= kLzcnt;
        cpu.xcr0 = kXcr0Avx;
    }
    if (level >= 4) {
        cpu.leaf7_ebx |= kAvx512f | kAvx512dq | kAvx512cd | kAvx512bw | kAvx512vl;
        cpu.xcr0 = kXcr0Avx512;
    }
    return cpu;
}

}  // namespace kesmor::loader::test

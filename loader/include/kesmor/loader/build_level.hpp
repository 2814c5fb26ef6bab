#pragma once
// Which stored builds the loader may try: the processor's x86-64 micro-architecture level,
// optionally lowered by VEK_SIMD.

#include <cstdint>
#include <string_view>

namespace kesmor::loader {

// 1 = the x86-64 baseline, 2, 3, 4 = the x86-64-v2, -v3 and -v4 feature sets.
using Level = std::uint8_t;

struct CpuidRegisters {
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
};

// Where feature detection reads the processor. The real one executes CPUID and XGETBV;
// tests hand in register tables of processors this machine is not.
struct CpuProbe {
    CpuidRegisters (*cpuid)(std::uint32_t leaf, std::uint32_t subleaf);
    std::uint64_t (*xgetbv)(std::uint32_t index);  // only called when the OS reports OSXSAVE
};

struct CpuFeatures {
    bool sse3 = false;
    bool ssse3 = false;
    bool sse4_1 = false;
    bool sse4_2 = false;
    bool popcnt = false;
    bool cmpxchg16b = false;
    bool avx = false;
    bool avx2 = false;
    bool fma = false;
    bool bmi1 = false;
    bool bmi2 = false;
    bool f16c = false;
    bool lzcnt = false;
    bool movbe = false;
    bool avx512f = false;
    bool avx512bw = false;
    bool avx512cd = false;
    bool avx512dq = false;
    bool avx512vl = false;
};

CpuProbe system_cpu_probe() noexcept;
CpuFeatures detect_cpu_features(const CpuProbe& probe) noexcept;
Level level_from_features(const CpuFeatures& features) noexcept;

// Highest level the processor and the operating system support. The feature detection runs
// once per process and keeps its answer.
Level cpu_level() noexcept;

// cpu_level lowered (never raised) by VEK_SIMD, decided once per process.
// Called only under the loader's lock.
Level allowed_level() noexcept;

// The rule of allowed_level without the process-wide cache: `vek_simd` is the raw value of
// VEK_SIMD, or null when it is unset.
Level choose_allowed_level(Level cpu, const char* vek_simd) noexcept;

// 0 = no valid override, otherwise a level 1 to 4.
Level parse_level_override(std::string_view text) noexcept;

// "v1" to "v4".
std::string_view level_label(Level level) noexcept;

}  // namespace kesmor::loader

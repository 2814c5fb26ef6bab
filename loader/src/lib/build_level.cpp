#include "kesmor/loader/build_level.hpp"

#include <cpuid.h>

#include <cstdlib>

#include "kesmor/loader/test_points.hpp"
#include "utf8.hpp"

namespace kesmor::loader {
namespace {

constexpr std::uint32_t bit(unsigned n) { return std::uint32_t{1} << n; }

// CPUID leaf 1, ECX
constexpr std::uint32_t kLeaf1Sse3 = bit(0);
constexpr std::uint32_t kLeaf1Ssse3 = bit(9);
constexpr std::uint32_t kLeaf1Fma = bit(12);
constexpr std::uint32_t kLeaf1Cmpxchg16b = bit(13);
constexpr std::uint32_t kLeaf1Sse41 = bit(19);
constexpr std::uint32_t kLeaf1Sse42 = bit(20);
constexpr std::uint32_t kLeaf1Movbe = bit(22);
constexpr std::uint32_t kLeaf1Popcnt = bit(23);
constexpr std::uint32_t kLeaf1Xsave = bit(26);
constexpr std::uint32_t kLeaf1Osxsave = bit(27);
constexpr std::uint32_t kLeaf1Avx = bit(28);
constexpr std::uint32_t kLeaf1F16c = bit(29);
// CPUID leaf 7 sub-leaf 0, EBX
constexpr std::uint32_t kLeaf7Bmi1 = bit(3);
constexpr std::uint32_t kLeaf7Avx2 = bit(5);
constexpr std::uint32_t kLeaf7Bmi2 = bit(8);
constexpr std::uint32_t kLeaf7Avx512f = bit(16);
constexpr std::uint32_t kLeaf7Avx512dq = bit(17);
constexpr std::uint32_t kLeaf7Avx512cd = bit(28);
constexpr std::uint32_t kLeaf7Avx512bw = bit(30);
constexpr std::uint32_t kLeaf7Avx512vl = bit(31);
// CPUID leaf 0x80000001, ECX
constexpr std::uint32_t kExtLzcnt = bit(5);
// XCR0: SSE and AVX registers saved by the OS; opmask, upper halves of ZMM0-15, ZMM16-31.
constexpr std::uint64_t kXcr0AvxState = 0x06;
constexpr std::uint64_t kXcr0Avx512State = 0xE0;

CpuidRegisters system_cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    CpuidRegisters r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

// XGETBV returns its 64-bit value split over EDX:EAX, so the halves are joined here: high 1 and
// low 6 give 0x100000006.
std::uint64_t system_xgetbv(std::uint32_t index) {
    std::uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(index));
    return (std::uint64_t{high} << 32) | low;
}

CpuProbe g_probe = {system_cpuid, system_xgetbv};  // replaced only by tests, before first use

// 0 = not decided yet; read and written under the loader's lock.
Level g_level_cache = 0;

// True only when every bit of the mask is set, so a combined mask asks for all its features at
// once.
bool has(std::uint32_t reg, std::uint32_t mask) { return (reg & mask) == mask; }

}  // namespace

CpuProbe system_cpu_probe() noexcept { return {system_cpuid, system_xgetbv}; }

CpuFeatures detect_cpu_features(const CpuProbe& probe) noexcept {
    CpuFeatures f;
    const std::uint32_t max_basic_leaf = probe.cpuid(0, 0).eax;
    if (max_basic_leaf == 0) return f;

    const std::uint32_t ecx1 = probe.cpuid(1, 0).ecx;
    const std::uint32_t ebx7 = max_basic_leaf >= 7 ? probe.cpuid(7, 0).ebx : 0;
    const std::uint32_t max_extended_leaf = probe.cpuid(0x80000000u, 0).eax;
    const std::uint32_t ecx_ext = max_extended_leaf != 0 ? probe.cpuid(0x80000001u, 0).ecx : 0;

    // XGETBV faults unless the OS has enabled XSAVE, so it is read only behind OSXSAVE.
    const bool os_xsave = has(ecx1, kLeaf1Xsave | kLeaf1Osxsave);
    const std::uint64_t xcr0 = os_xsave ? probe.xgetbv(0) : 0;
    const bool avx_state = os_xsave && (xcr0 & kXcr0AvxState) == kXcr0AvxState;
    const bool avx512_state =
        avx_state && (xcr0 & kXcr0Avx512State) == kXcr0Avx512State && has(ecx1, kLeaf1Fma | kLeaf1F16c);

    f.sse3 = has(ecx1, kLeaf1Sse3);
    f.ssse3 = has(ecx1, kLeaf1Ssse3);
    f.fma = has(ecx1, kLeaf1Fma) && avx_state;
    f.cmpxchg16b = has(ecx1, kLeaf1Cmpxchg16b);
    f.sse4_1 = has(ecx1, kLeaf1Sse41);
    f.sse4_2 = has(ecx1, kLeaf1Sse42);
    f.movbe = has(ecx1, kLeaf1Movbe);
    f.popcnt = has(ecx1, kLeaf1Popcnt);
    f.avx = has(ecx1, kLeaf1Avx) && avx_state;
    f.f16c = has(ecx1, kLeaf1F16c);
    f.bmi1 = has(ebx7, kLeaf7Bmi1);
    f.avx2 = has(ebx7, kLeaf7Avx2) && avx_state;
    f.bmi2 = has(ebx7, kLeaf7Bmi2);
    f.avx512f = has(ebx7, kLeaf7Avx512f) && avx512_state;
    f.avx512dq = has(ebx7, kLeaf7Avx512dq) && avx512_state;
    f.avx512cd = has(ebx7, kLeaf7Avx512cd) && avx512_state;
    f.avx512bw = has(ebx7, kLeaf7Avx512bw) && avx512_state;
    f.avx512vl = has(ebx7, kLeaf7Avx512vl) && avx512_state;
    f.lzcnt = has(ecx_ext, kExtLzcnt);
    return f;
}

// The levels are cumulative: the first incomplete group decides, whatever the later ones hold. A
// processor with all of AVX-512 but no MOVBE gets 2.
Level level_from_features(const CpuFeatures& f) noexcept {
    if (!(f.sse3 && f.ssse3 && f.sse4_1 && f.sse4_2 && f.popcnt && f.cmpxchg16b)) return 1;
    if (!(f.avx && f.avx2 && f.fma && f.bmi1 && f.bmi2 && f.f16c && f.lzcnt && f.movbe)) return 2;
    if (!(f.avx512f && f.avx512bw && f.avx512cd && f.avx512dq && f.avx512vl)) return 3;
    return 4;
}

Level cpu_level() noexcept {
    static const CpuFeatures features = detect_cpu_features(g_probe);
    return level_from_features(features);
}

// An unset, undecodable or unrecognised value leaves the processor's level as it is. With cpu 3,
// "v2" gives 2, while "v4" still gives 3.
Level choose_allowed_level(Level cpu, const char* vek_simd) noexcept {
    Level override_level = 0;
    if (vek_simd != nullptr && detail::is_valid_utf8(vek_simd)) override_level = parse_level_override(vek_simd);
    return override_level != 0 && override_level < cpu ? override_level : cpu;
}

Level allowed_level() noexcept {
    // 0 can serve as the undecided mark because level_from_features never returns less than 1.
    if (g_level_cache == 0) g_level_cache = choose_allowed_level(cpu_level(), std::getenv("VEK_SIMD"));
    return g_level_cache;
}

Level parse_level_override(std::string_view text) noexcept {
    // Trim code points with the White_Space property at both ends; a byte that does not
    // decode is not white space and ends the trimming.
    while (!text.empty()) {
        const detail::DecodedCodePoint first = detail::decode_utf8(text, 0);
        if (!first.valid || !detail::is_white_space(first.code_point)) break;
        text.remove_prefix(first.length);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        // Steps back over at most three continuation bytes to the lead byte of the last code
        // point: for a trailing C2 A0 (no-break space) start ends on C2.
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const detail::DecodedCodePoint last = detail::decode_utf8(text, start);
        // The decoded code point must reach the end of the text; a space followed by a stray 0x80
        // decodes with length 1 and stops the trimming.
        if (!last.valid || start + last.length != text.size() || !detail::is_white_space(last.code_point)) break;
        text.remove_suffix(last.length);
    }
    if (text.empty()) return 0;

    // The longest accepted text is "x86-64-x86-64"; anything longer matches nothing.
    constexpr std::size_t kLongestAccepted = 13;
    if (text.size() > kLongestAccepted) return 0;
    char lowered[kLongestAccepted];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Only ASCII letters are lowered, so the result doesn't depend on the locale.
        lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::string_view rest(lowered, text.size());
    constexpr std::string_view kPrefix = "x86-64-";
    // The prefix is removed once: " X86-64-V3 " becomes "v3" and gives 3. A plain "x86-64" is
    // shorter than the prefix, stays whole and matches level 1 below.
    if (rest.size() >= kPrefix.size() && rest.substr(0, kPrefix.size()) == kPrefix) rest.remove_prefix(kPrefix.size());

    if (rest == "1" || rest == "v1" || rest == "base" || rest == "x86-64") return 1;
    if (rest == "2" || rest == "v2") return 2;
    if (rest == "3" || rest == "v3") return 3;
    if (rest == "4" || rest == "v4") return 4;
    return 0;
}

// The views point at string literals, so they stay valid for the whole run; a level outside 1 to 4
// gives "v?".
std::string_view level_label(Level level) noexcept {
    switch (level) {
        case 1: return "v1";
        case 2: return "v2";
        case 3: return "v3";
        case 4: return "v4";
        default: return "v?";
    }
}

namespace test_points {
void use_cpu_probe(const CpuProbe& probe) noexcept { g_probe = probe; }
}  // namespace test_points

}  // namespace kesmor::loader

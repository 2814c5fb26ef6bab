/*
 * Sets the SSE flush-to-zero bit while a scope object lives, then restores the calling thread's
 * whole saved control register.
 */
#include "kesmor/framework/flush_to_zero.hpp"

#include <xmmintrin.h>

namespace kesmor::framework {

namespace {
constexpr std::uint32_t kFlushToZeroBit = 0x8000;  // MXCSR.FTZ; MXCSR.DAZ (0x0040) stays untouched
}

ScopedFlushToZero::ScopedFlushToZero() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZeroBit); }

ScopedFlushToZero::~ScopedFlushToZero() { _mm_setcsr(saved_); }

bool flush_to_zero_enabled() noexcept { return (_mm_getcsr() & kFlushToZeroBit) != 0; }

}  // namespace kesmor::framework

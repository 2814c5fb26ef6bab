#pragma once
// Flush-to-zero for the scope of a processing call: denormal results become zero, so the
// circuit models never run into slow denormal arithmetic. Denormals-are-zero is left as it is;
// the previous mode comes back at the end of the scope.

#include <cstdint>

namespace kesmor::framework {

class ScopedFlushToZero {
public:
    ScopedFlushToZero() noexcept;
    ~ScopedFlushToZero();
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
    std::uint32_t saved_;
};

// Whether flush-to-zero is on in this thread.
bool flush_to_zero_enabled() noexcept;

}  // namespace kesmor::framework

#pragma once
// Counts calls of the global operator new (every form) on every thread while an
// AllocationCounter is alive. Tests wrap a run of the audio path in one and expect 0.

#include <cstddef>

namespace kesmor::testing {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations seen since this counter was created.
    std::size_t count() const;

private:
    std::size_t start_;
};

}  // namespace kesmor::testing

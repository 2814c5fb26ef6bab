/*
 * Replaces the global operator new and delete so that a test can count heap allocations. The new
 * operators share one helper, which adds to a process-wide total while at least one counter is
 * alive, whichever thread allocates. A counter notes the total when constructed and reports the
 * growth since; direct malloc calls are not seen.
 */
#include "kesmor/testing/alloc_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int> g_active{0};               // number of live counters
std::atomic<std::size_t> g_allocations{0};  // allocations made while a counter was live

// Returns null on failure, which the throwing operators turn into std::bad_alloc; align 0 means
// the default alignment.
void* counted_alloc(std::size_t size, std::size_t align) {
    if (g_active.load(std::memory_order_relaxed) > 0) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    // malloc(0) may return null, which the callers would take for a failure.
    if (size == 0) size = 1;
    void* p = nullptr;
    if (align > alignof(std::max_align_t)) {
        // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 =
        // 128.
        std::size_t rounded = (size + align - 1) / align * align;
        p = std::aligned_alloc(align, rounded);
    } else {
        p = std::malloc(size);
    }
    return p;
}

}  // namespace

namespace kesmor::testing {

// The total is never reset, so counters may nest: an inner one starts from the current total and
// leaves the outer count intact.
AllocationCounter::AllocationCounter() : start_(g_allocations.load()) { g_active.fetch_add(1); }
AllocationCounter::~AllocationCounter() { g_active.fetch_sub(1); }
std::size_t AllocationCounter::count() const { return g_allocations.load() - start_; }

}  // namespace kesmor::testing

void* operator new(std::size_t size) {
    void* p = counted_alloc(size, 0);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) {
    void* p = counted_alloc(size, 0);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size, 0); }
void* operator new(std::size_t size, std::align_val_t align) {
    void* p = counted_alloc(size, static_cast<std::size_t>(align));
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size, std::align_val_t align) {
    void* p = counted_alloc(size, static_cast<std::size_t>(align));
    if (!p) throw std::bad_alloc();
    return p;
}
// free accepts memory from both malloc and aligned_alloc, so the delete forms need neither size
// nor alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#pragma once
// Helpers of the plug-in core tests: thread starts that fail or hold the worker back, and a
// latency recorder standing in for the framework's init context.

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <thread>

#include "kesmor/framework/processor.hpp"

namespace kesmor::plugin::testing {

// How TestThreads::create starts the next worker threads.
enum class StartMode { normal, fail, gated };

// A stand-in for pthread_create: fails, starts normally, or starts a thread that waits at a gate
// before it runs the worker (so posted jobs stay untaken). Records the stack size it was asked for.
struct TestThreads {
    static inline std::atomic<StartMode> mode{StartMode::normal};
    static inline std::atomic<bool> gate_open{false};
    static inline std::atomic<std::size_t> stack_bytes{0};

    static int create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
        std::size_t size = 0;
        if (attr != nullptr && pthread_attr_getstacksize(attr, &size) == 0) stack_bytes = size;
        switch (mode.load()) {
            case StartMode::fail: return EAGAIN;
            case StartMode::normal: return pthread_create(thread, attr, start, arg);
            case StartMode::gated: break;
        }
        auto* held = new Held{start, arg};
        const int rc = pthread_create(thread, attr, &run_after_gate, held);
        if (rc != 0) delete held;
        return rc;
    }

private:
    struct Held {
        void* (*start)(void*);
        void* arg;
    };
    static void* run_after_gate(void* p) {
        const Held held = *static_cast<Held*>(p);
        delete static_cast<Held*>(p);
        while (!gate_open.load()) std::this_thread::yield();
        return held.start(held.arg);
    }
};

// Records the latency that initialize reports.
struct LatencyRecorder final : framework::InitContext {
    std::optional<std::uint32_t> latency;
    void set_latency(std::uint32_t samples) noexcept override { latency = samples; }
};

}  // namespace kesmor::plugin::testing

#pragma once
// The plug-in's parameter gestures and values from the processing side, on their way to the
// host's component handler on the main thread: a bounded single-producer, single-consumer
// ring that never allocates.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kesmor::vst3 {

struct OutputEvent {
    enum class Kind : std::uint8_t { begin_edit, perform_edit, end_edit };
    Kind kind = Kind::perform_edit;
    std::uint32_t param_id = 0;
    double plain_value = 0.0;  // for perform_edit
};

class EventRing {
public:
    static constexpr std::size_t kCapacity = 1024;  // a power of two

    // Producer: the thread that runs process or the parameter flush. False when full.
    bool push(const OutputEvent& event) noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        if (head - tail >= kCapacity) return false;
        slots_[head & (kCapacity - 1)] = event;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer: the main-thread work.
    bool pop(OutputEvent& event) noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        if (tail == head) return false;
        event = slots_[tail & (kCapacity - 1)];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<OutputEvent, kCapacity> slots_{};
    std::atomic<std::size_t> head_{0};  // written by the producer
    std::atomic<std::size_t> tail_{0};  // written by the consumer
};

}  // namespace kesmor::vst3

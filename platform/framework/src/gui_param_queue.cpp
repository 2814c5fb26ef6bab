/*
 * Passes editor gestures and value changes through a ring to a consumer elsewhere. Each call
 * becomes one event in push, which serializes producers with a lock, waits while the ring is full
 * and finally calls wake_. Events with an id outside the parameter table are discarded without a
 * wake.
 */
#include "kesmor/framework/gui_param_queue.hpp"

#include <chrono>
#include <thread>

#include "kesmor/framework/logger.hpp"

namespace kesmor::framework {

namespace {
constexpr int kFullQueueWaits = 1000;  // 1 ms each: about a second without a consumer
}

GuiParamQueue::GuiParamQueue(std::shared_ptr<plugin::PluginParams> params, std::function<void()> wake)
    : params_(std::move(params)), wake_(std::move(wake)) {}

void GuiParamQueue::begin_gesture(plugin::ParamId id) { push({GuiEventKind::Begin, id, 0.0}); }

void GuiParamQueue::set_normalized(plugin::ParamId id, double normalized) { push({GuiEventKind::Set, id, normalized}); }

void GuiParamQueue::end_gesture(plugin::ParamId id) { push({GuiEventKind::End, id, 0.0}); }

plugin::HostState GuiParamQueue::current_state() const { return plugin::HostState::snapshot(*params_); }

void GuiParamQueue::push(const GuiParamEvent& event) {
    if (plugin::param_index(event.param) >= plugin::kParamCount) return;
    bool queued = false;
    {
        std::lock_guard guard(producers_);
        for (int attempt = 0; attempt <= kFullQueueWaits; ++attempt) {
            const std::size_t head = head_.load(std::memory_order_relaxed);
            if (head - tail_.load(std::memory_order_acquire) < kCapacity) {
                ring_[head % kCapacity] = event;
                // Stored after the slot is filled, so a reader that acquires head_ sees a complete
                // event.
                head_.store(head + 1, std::memory_order_release);
                queued = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (!queued) log(LogLevel::Warn, "framework", "editor parameter queue full; change dropped");
    // Runs with the lock released, and also after a dropped change.
    if (wake_) wake_();
}

}  // namespace kesmor::framework

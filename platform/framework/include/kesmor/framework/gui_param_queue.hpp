#pragma once
// The editor-side parameter path: the editor's begin/set/end gestures are queued here from any
// thread and applied by the framework in the next process call or parameter flush, which also
// reports them to the host as gesture-begin, value and gesture-end events.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "kesmor/params/gui_param_setter.hpp"
#include "kesmor/params/plugin_params.hpp"

namespace kesmor::framework {

enum class GuiEventKind : std::uint8_t { Begin, Set, End };

struct GuiParamEvent {
    GuiEventKind kind = GuiEventKind::Set;
    plugin::ParamId param = plugin::ParamId::Input;
    double normalized = 0.0;
};

class GuiParamQueue final : public plugin::GuiParamSetter {
public:
    static constexpr std::size_t kCapacity = 1024;

    // `wake` is called after each queued event (outside any lock): the instance asks the host
    // for a flush there. It may be empty.
    GuiParamQueue(std::shared_ptr<plugin::PluginParams> params, std::function<void()> wake);

    // [any non-audio thread] Queue one event. When the queue is full the caller waits for the
    // consumer a little; an event is dropped only after about a second without a consumer.
    void begin_gesture(plugin::ParamId id) override;
    void set_normalized(plugin::ParamId id, double normalized) override;
    void end_gesture(plugin::ParamId id) override;
    plugin::HostState current_state() const override;

    // [audio thread or flushing thread, real-time safe] Hands every queued event to `sink` in
    // order, after applying a Set to the parameters. Returns at once (doing nothing) when
    // another thread is draining at the same moment.
    template <typename Sink>
    void drain(Sink&& sink) noexcept {
        if (draining_.test_and_set(std::memory_order_acquire)) return;
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        for (; tail != head; ++tail) {
            const GuiParamEvent event = ring_[tail % kCapacity];
            if (event.kind == GuiEventKind::Set)
                params_->set_normalized(event.param, static_cast<float>(event.normalized));
            sink(event);
        }
        tail_.store(tail, std::memory_order_release);
        draining_.clear(std::memory_order_release);
    }

    bool empty() const noexcept {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }

private:
    void push(const GuiParamEvent& event);

    std::shared_ptr<plugin::PluginParams> params_;  // written by drain, read by current_state
    std::function<void()> wake_;                    // set at construction, called by producers
    // a slot between tail_ and head_ is read by the drainer, any other written by the producer
    // holding producers_
    std::array<GuiParamEvent, kCapacity> ring_{};
    std::mutex producers_;  // serialises the editor-side threads among themselves
    // written by the producer holding producers_, read by the drainer
    std::atomic<std::size_t> head_{0};
    // written by the drainer, read by producers
    std::atomic<std::size_t> tail_{0};
    // held by the thread that drains (audio thread or flushing thread); others return at once
    std::atomic_flag draining_ = ATOMIC_FLAG_INIT;
};

}  // namespace kesmor::framework

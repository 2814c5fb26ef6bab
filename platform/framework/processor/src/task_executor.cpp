/*
 * Runs posted tasks through a ring of slots that posters fill and one worker thread empties.
 * begin_post hands out the slot at head_ with posting_ still held, so end_post must follow it to
 * publish the slot and let the next poster in. thread_main runs the task, destroys it and then
 * advances tail_, which gives the slot back. Both counters only count up and are reduced modulo
 * the capacity for indexing, so head_ minus tail_ is the number of occupied slots.
 */
#include "kesmor/framework/task_executor.hpp"

#include <pthread.h>

#include <system_error>

namespace kesmor::framework {

TaskExecutor::TaskExecutor(std::shared_ptr<void> keep_alive) : keep_alive_(std::move(keep_alive)) {
    try {
        thread_ = std::thread([this] { thread_main(); });
        pthread_setname_np(thread_.native_handle(), "kesmor-tasks");
    } catch (const std::system_error&) {
        // no thread: every post is refused, which callers already handle
    }
}

TaskExecutor::~TaskExecutor() { shutdown(); }

TaskExecutor::Slot* TaskExecutor::begin_post() noexcept {
    if (!thread_.joinable() || stopping_.load(std::memory_order_acquire)) return nullptr;
    if (posting_.test_and_set(std::memory_order_acquire)) return nullptr;
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    // With head 20 and tail 4 the difference is 16, so the ring is full although both counters
    // index slot 4. The second look at stopping_ catches a shutdown that began after the first
    // one.
    if (head - tail >= kQueueCapacity || stopping_.load(std::memory_order_acquire)) {
        posting_.clear(std::memory_order_release);
        return nullptr;
    }
    return &slots_[head % kQueueCapacity];
}

void TaskExecutor::end_post() noexcept {
    head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    posting_.clear(std::memory_order_release);
    signal_.fetch_add(1, std::memory_order_release);
    signal_.notify_one();
}

void TaskExecutor::thread_main() noexcept {
    for (;;) {
        // Read before the queue is examined: a post or shutdown arriving after this load changes
        // signal_, so the wait below returns at once instead of sleeping through it.
        const int seen = signal_.load(std::memory_order_acquire);
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        while (tail != head_.load(std::memory_order_acquire)) {
            if (stopping_.load(std::memory_order_acquire)) return;
            Slot& slot = slots_[tail % kQueueCapacity];
            try {
                slot.run(slot.storage);
            } catch (...) {
                // a failing task must not end the executor; the next one still runs
            }
            slot.destroy(slot.storage);
            tail_.store(++tail, std::memory_order_release);
        }
        if (stopping_.load(std::memory_order_acquire)) return;
        signal_.wait(seen, std::memory_order_acquire);
    }
}

void TaskExecutor::drop_queued() noexcept {
    std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t head = head_.load(std::memory_order_acquire);
    for (; tail != head; ++tail) {
        Slot& slot = slots_[tail % kQueueCapacity];
        slot.destroy(slot.storage);
    }
    tail_.store(tail, std::memory_order_release);
}

void TaskExecutor::shutdown() noexcept {
    if (stopping_.exchange(true, std::memory_order_acq_rel)) return;
    // wait out a post in progress, then keep the posting flag: nothing is queued after this
    while (posting_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    signal_.fetch_add(1, std::memory_order_release);
    signal_.notify_one();
    if (thread_.joinable()) thread_.join();
    drop_queued();
    keep_alive_.reset();
}

}  // namespace kesmor::framework

#pragma once
// The instance's background task executor: one thread from instance creation to destruction
// that runs posted tasks one at a time, in the order they were posted.
//
// try_post never blocks and never allocates: a task is a callable moved into one of a fixed
// number of fixed-size slots. When the slots are full, or another thread is posting at the same
// moment, or the executor is shutting down, it returns false and the task is not queued.
// Tasks run and are destroyed on the executor's thread; tasks still queued at shutdown are
// destroyed without running.

#include <atomic>
#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>

namespace kesmor::framework {

class TaskExecutor {
public:
    static constexpr std::size_t kQueueCapacity = 16;       // tasks waiting at once
    static constexpr std::size_t kTaskStorageBytes = 1024;  // largest callable accepted

    // Starts the thread; `keep_alive` is released after the thread has stopped.
    explicit TaskExecutor(std::shared_ptr<void> keep_alive = nullptr);
    ~TaskExecutor();
    TaskExecutor(const TaskExecutor&) = delete;
    TaskExecutor& operator=(const TaskExecutor&) = delete;

    // [any thread, real-time safe] Queues `task` (a callable taking no arguments).
    template <typename F>
    bool try_post(F&& task) noexcept {
        using Task = std::decay_t<F>;
        static_assert(sizeof(Task) <= kTaskStorageBytes, "task too large for the executor's slots");
        static_assert(alignof(Task) <= alignof(std::max_align_t), "task over-aligned");
        static_assert(std::is_nothrow_move_constructible_v<Task>, "task must move without throwing");
        Slot* slot = begin_post();
        if (slot == nullptr) return false;
        ::new (static_cast<void*>(slot->storage)) Task(std::forward<F>(task));
        slot->run = [](void* p) { (*static_cast<Task*>(p))(); };
        slot->destroy = [](void* p) noexcept { static_cast<Task*>(p)->~Task(); };
        end_post();
        return true;
    }

    // Stops accepting tasks, lets the running task finish, drops the queued ones and joins the
    // thread. Idempotent; the destructor calls it.
    void shutdown() noexcept;

    // Whether the thread was started (false only when the system refused a thread).
    bool running() const noexcept { return thread_.joinable(); }

private:
    struct Slot {
        alignas(std::max_align_t) unsigned char storage[kTaskStorageBytes];
        void (*run)(void*) = nullptr;
        void (*destroy)(void*) noexcept = nullptr;
    };

    Slot* begin_post() noexcept;
    void end_post() noexcept;
    void thread_main() noexcept;
    void drop_queued() noexcept;

    // a slot between tail_ and head_ belongs to the executor thread (runs and destroys it), any
    // other to the poster holding posting_ (fills it)
    std::array<Slot, kQueueCapacity> slots_;
    // posting side: head_ is written by the poster holding posting_, read by the executor thread
    std::atomic<std::size_t> head_{0};
    // written by the executor thread, read by posters
    std::atomic<std::size_t> tail_{0};
    // one poster at a time; a second concurrent poster fails instead of waiting
    std::atomic_flag posting_ = ATOMIC_FLAG_INIT;
    // bumped on every post and at shutdown; the executor thread sleeps on it
    std::atomic<int> signal_{0};
    // set once by shutdown (any thread), read by posters and the executor thread
    std::atomic<bool> stopping_{false};
    // set at construction, released by shutdown after the thread has been joined
    std::shared_ptr<void> keep_alive_;
    // started by the constructor, joined by shutdown
    std::thread thread_;
};

}  // namespace kesmor::framework

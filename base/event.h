// A manual-reset event within one process: Set releases every waiter until Reset.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kavo {

class ManualResetEvent {
  public:
    void Set() {
        std::lock_guard<std::mutex> lock(mutex_);
        set_.store(true, std::memory_order_release);
        cv_.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        set_.store(false, std::memory_order_release);
    }
    // Lock-free, so that busy threads may ask often.
    bool IsSet() const { return set_.load(std::memory_order_acquire); }
    // True when the event was set within `timeout`.
    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [this] { return set_.load(std::memory_order_relaxed); });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<bool> set_{false};
};

}  // namespace kavo

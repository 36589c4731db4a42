// Threads kept between parallel walks: a search wakes the ones it needs instead of starting
// them, which costs more than a short search itself where starting a thread is slow.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kavo {

class HelperThreads {
  public:
    HelperThreads() = default;
    // Ends and joins the threads; no Run may be in progress.
    ~HelperThreads();
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    // Runs `work` on the calling thread and at the same time on up to `helpers` kept threads
    // (made at the first need; fewer when no more can be had), and returns once every run
    // has returned. `work` must not throw. One Run at a time.
    void Run(const std::function<void()>& work, unsigned helpers);

    // The threads made so far.
    size_t Size() const;

  private:
    // `seen`: the generation of the last Run before this thread was made.
    void Loop(uint64_t seen);

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::vector<std::thread> threads_;            // made and joined by the owner's thread
    const std::function<void()>* job_ = nullptr;  // guarded by lock_
    uint64_t generation_ = 0;                     // guarded by lock_: one per Run
    unsigned wanted_ = 0;                         // guarded by lock_: helpers of this Run
    unsigned taken_ = 0;                          // guarded by lock_: helpers that took it
    unsigned running_ = 0;                        // guarded by lock_: not yet returned
    bool quit_ = false;                           // guarded by lock_
};

}  // namespace kavo

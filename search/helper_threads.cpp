/*
 * Keeps helper threads that each Run wakes by raising a generation counter. A helper takes a Run
 * only while fewer helpers than wanted have taken it, and Run waits for a running count to reach
 * zero before it returns.
 */
#include "search/helper_threads.h"

#include <algorithm>

namespace kavo {

HelperThreads::~HelperThreads() {
    {
        std::lock_guard<std::mutex> g(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) {
        t.join();
    }
}

size_t HelperThreads::Size() const {
    std::lock_guard<std::mutex> g(lock_);
    return threads_.size();
}

void HelperThreads::Run(const std::function<void()>& work, unsigned helpers) {
    while (threads_.size() < helpers) {
        try {
            // A new thread takes runs from the next one on, however late it starts.
            std::lock_guard<std::mutex> g(lock_);
            threads_.emplace_back([this, seen = generation_] { Loop(seen); });
        } catch (...) {
            break;  // no more threads: the ones there are do the work
        }
    }
    unsigned wanted = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        job_ = &work;
        wanted = std::min<unsigned>(helpers, static_cast<unsigned>(threads_.size()));
        wanted_ = wanted;
        taken_ = 0;
        // running_ counts only the helpers; the calling thread's own work() call is waited for
        // directly.
        running_ = wanted;
        ++generation_;
    }
    if (wanted > 0) {
        wake_.notify_all();
    }
    work();
    std::unique_lock<std::mutex> g(lock_);
    // Waiting until every taken helper has returned keeps `work`, which helpers reach through the
    // pointer in job_, alive while they use it.
    finished_.wait(g, [this] { return running_ == 0; });
    job_ = nullptr;
}

void HelperThreads::Loop(uint64_t seen) {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        // The generation check keeps a helper from running the same Run twice, and taken_ <
        // wanted_ keeps more helpers than were asked for from joining it.
        wake_.wait(g, [&] { return quit_ || (generation_ != seen && taken_ < wanted_); });
        if (quit_) {
            return;
        }
        seen = generation_;
        ++taken_;
        const std::function<void()>* job = job_;
        g.unlock();
        (*job)();
        g.lock();
        if (--running_ == 0) {
            finished_.notify_all();
        }
    }
}

}  // namespace kavo

/*
 * Frees handed-over owners on one detached thread. The thread shares State with the disposer
 * through a shared_ptr, so it may outlive the disposer.
 */
#include "base/free_elsewhere.h"

#include <system_error>

namespace kavo {

Disposer::Disposer(std::chrono::milliseconds wait) {
    try {
        std::thread([state = state_, wait] { Run(state, wait); }).detach();
        thread_started_ = true;
    } catch (const std::system_error&) {
        thread_started_ = false;  // owners are freed where they are given
    }
}

Disposer::~Disposer() {
    std::lock_guard<std::mutex> l(state_->lock);
    state_->stop = true;
    state_->wake.notify_one();
}

void Disposer::Run(const std::shared_ptr<State>& state, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> l(state->lock);
    for (;;) {
        // The optional wait releases the lock, so owners given meanwhile join the same batch; only
        // stop ends it early.
        state->wake.wait(l, [&] { return state->stop || !state->held.empty(); });
        if (wait.count() > 0) {
            state->wake.wait_for(l, wait, [&] { return state->stop; });
        }
        if (state->stop) {
            return;
        }
        std::vector<std::unique_ptr<Held>> batch;
        // Freeing runs unlocked, so Give is never held up by it.
        batch.swap(state->held);
        l.unlock();
        batch.clear();  // in the order given
        l.lock();
    }
}

}  // namespace kavo

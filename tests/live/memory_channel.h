// Two ends of a message connection held in memory, for the tests of the journal follow
// through the build service: what one end sends the other receives, in order; when one end
// goes (or Close is called), the other reads what was sent before and then finds it closed.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "live/service_follow.h"

namespace kavo::live::test {

class MemoryConnection {
  public:
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> queue[2];  // what side i has to read
    bool closed = false;
    int sent[2] = {0, 0};  // messages sent by side i
};

class MemoryEnd final : public IMessageChannel {
  public:
    MemoryEnd(std::shared_ptr<MemoryConnection> c, int side) : c_(std::move(c)), side_(side) {}
    ~MemoryEnd() override { Close(); }

    bool Send(std::string_view message) override {
        std::lock_guard<std::mutex> l(c_->lock);
        if (c_->closed) {
            return false;
        }
        c_->queue[1 - side_].emplace_back(message);
        ++c_->sent[side_];
        c_->changed.notify_all();
        return true;
    }
    Got Receive(std::string* message, std::chrono::milliseconds wait) override {
        std::unique_lock<std::mutex> l(c_->lock);
        auto ready = [&] { return interrupted_ || c_->closed || !c_->queue[side_].empty(); };
        if (wait.count() < 0) {
            c_->changed.wait(l, ready);
        } else if (!c_->changed.wait_for(l, wait, ready)) {
            return Got::kQuiet;
        }
        if (interrupted_ || c_->queue[side_].empty()) {
            return Got::kClosed;
        }
        *message = std::move(c_->queue[side_].front());
        c_->queue[side_].pop_front();
        return Got::kMessage;
    }
    void Interrupt() override {
        std::lock_guard<std::mutex> l(c_->lock);
        interrupted_ = true;
        c_->changed.notify_all();
    }
    void Close() {
        std::lock_guard<std::mutex> l(c_->lock);
        c_->closed = true;
        c_->changed.notify_all();
    }

  private:
    std::shared_ptr<MemoryConnection> c_;
    const int side_;
    bool interrupted_ = false;  // guarded by c_->lock
};

// {client end, service end}
inline std::pair<std::unique_ptr<MemoryEnd>, std::unique_ptr<MemoryEnd>> MakeConnection() {
    auto c = std::make_shared<MemoryConnection>();
    return {std::make_unique<MemoryEnd>(c, 0), std::make_unique<MemoryEnd>(c, 1)};
}

}  // namespace kavo::live::test

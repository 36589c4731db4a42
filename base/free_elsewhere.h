// Letting the last owners of large objects go on a thread of their own: freeing some hundred
// megabytes block by block takes long enough to be felt on a window's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace kavo {

// A thread kept for freeing what it is given, in the order given. Starting a thread can take
// tens of milliseconds under load (under Wine), so one is started with the disposer and kept,
// rather than one started for every hand-over. Without a thread to be had, the owners are
// reset where they are given.
class Disposer {
  public:
    // `wait`: how long the owners given wait before they are freed. Freeing hundreds of
    // megabytes gives them back to the system, which under Wine holds the process's memory
    // map for a while: a thread started or a large block allocated meanwhile waits for it.
    // The window's hand-overs start threads and searches right after giving up the old
    // database, so its disposer lets that happen first.
    explicit Disposer(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // Ends the thread after the batch it frees now; what waits after that is freed as the
    // thread ends, unless the program ends first.
    ~Disposer();
    Disposer(const Disposer&) = delete;
    Disposer& operator=(const Disposer&) = delete;

    // Takes the owners (smart pointers; empty ones are fine) and resets them, in order, on
    // the disposer's thread. Nothing to free: nothing happens.
    template <typename... Owners>
    void Give(Owners&&... owners) {
        if (!(static_cast<bool>(owners) || ...)) {
            return;
        }
        auto held = std::make_unique<HeldOwners<std::decay_t<Owners>...>>(std::move(owners)...);
        if (!thread_started_) {
            return;  // held goes here
        }
        std::lock_guard<std::mutex> l(state_->lock);
        state_->held.push_back(std::move(held));
        state_->wake.notify_one();
    }

  private:
    struct Held {
        virtual ~Held() = default;
    };
    template <typename... Owners>
    struct HeldOwners final : Held {
        explicit HeldOwners(Owners&&... o) : owners(std::move(o)...) {}
        ~HeldOwners() override {
            std::apply([](auto&... o) { (o.reset(), ...); }, owners);
        }
        std::tuple<Owners...> owners;
    };
    // Shared with the thread, which may outlive the disposer at the end of the program.
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        std::vector<std::unique_ptr<Held>> held;  // guarded by lock
        bool stop = false;                        // guarded by lock
    };
    static void Run(const std::shared_ptr<State>& state, std::chrono::milliseconds wait);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    bool thread_started_ = false;
};

}  // namespace kavo

// When a request (a keystroke's search, a viewer's reload) runs: at once when it comes after
// a quiet spell, so that a single request never waits; a request within the spell after the
// previous one is part of a burst and waits until the burst has been quiet for the spell,
// then runs once for the whole burst (with its newest state). A request whose previous one
// has run and finished its work runs at once as well, however soon it came: there is nothing
// left to gather it with, and waiting would only delay it. Times in milliseconds of any one
// monotonic clock.
#pragma once

#include <cstdint>
#include <limits>

namespace kavo {

class BurstGate {
  public:
    explicit BurstGate(int64_t quiet_ms) : quiet_ms_(quiet_ms) {}

    void SetQuietMs(int64_t quiet_ms) { quiet_ms_ = quiet_ms; }
    // A request at `now`: 0 when it runs now; otherwise the milliseconds to (re)start the
    // owner's timer with, whose firing runs it (Fired). `previous_done`: the work of the
    // previous request has finished (the owner knows; without it only the spell counts).
    int64_t OnRequest(int64_t now, bool previous_done = false);
    // The owner's timer fired: the waiting request runs now.
    void Fired() { waiting_ = false; }
    // The owner killed its timer: nothing waits any more.
    void Cancel() { waiting_ = false; }
    bool Waiting() const { return waiting_; }

  private:
    int64_t quiet_ms_;
    int64_t last_ = std::numeric_limits<int64_t>::min() / 2;  // the previous request
    bool waiting_ = false;
};

}  // namespace kavo

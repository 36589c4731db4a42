/*
 * A request is quiet when none waits and either the previous one finished or the spell has passed.
 */
#include "base/burst_gate.h"

namespace kavo {

int64_t BurstGate::OnRequest(int64_t now, bool previous_done) {
    const bool quiet = !waiting_ && (previous_done || now - last_ >= quiet_ms_);
    last_ = now;
    if (quiet || quiet_ms_ <= 0) {
        waiting_ = false;
        return 0;
    }
    waiting_ = true;
    return quiet_ms_;
}

}  // namespace kavo

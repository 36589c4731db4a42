/*
 * Tests BurstGate, built with a quiet spell in milliseconds, by feeding it requests with their
 * times and timer firings and checking its answer to each request and whether it is waiting
 * afterwards. Each case in the table starts with a fresh gate with a spell of 30, so no state
 * carries over from one case to the next. The cases expect 0 from OnRequest when the request
 * should run at once, and 30, the spell, while a burst waits. A second test shows that a gate with
 * a spell of 0 never waits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/burst_gate.h"

namespace kavo {
namespace {

// Each step: a request at `at` (ms), or the timer firing at `at`; the gate's answer.
TEST(BurstGate, RunsALoneRequestAtOnceAndABurstOnceAfterItsQuietSpell) {
    struct Step {
        int64_t at;
        bool fired;        // the owner's timer fired (no request)
        // The cases expect 0 for at once and 30 for every request that joins a waiting burst.
        int64_t expected;  // OnRequest's answer; ignored for a firing
        bool waiting_after;
        // Defaults to false, so the four-value steps leave it unset; only the cases that give a
        // fifth value set it.
        bool previous_done = false;  // the owner's work for the previous request has finished
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a lone request", {{1000, false, 0, false}}},
        {"two apart", {{1000, false, 0, false}, {1100, false, 0, false}}},
        {"exactly the spell apart", {{1000, false, 0, false}, {1030, false, 0, false}}},
        {"a burst waits once, restarted by each request",
         {{1000, false, 0, false},
          {1010, false, 30, true},
          {1020, false, 30, true},
          {1050, true, 0, false},
          {1100, false, 0, false}}},
        {"the spell counts from the burst's last request, not from its run",
         {{1000, false, 0, false},
          {1005, false, 30, true},
          {1035, true, 0, false},
          {1040, false, 0, false},
          {1050, false, 30, true}}},
        {"a request long after, while the timer still waits, waits with it",
         {{1000, false, 0, false}, {1005, false, 30, true}, {2000, false, 30, true}}},
        {"a request soon after one whose work is done runs at once",
         {{1000, false, 0, false}, {1010, false, 0, false, true}, {1015, false, 30, true}}},
        {"a waiting burst is not cut short by finished earlier work",
         {{1000, false, 0, false}, {1005, false, 30, true}, {1010, false, 30, true, true}}},
    };
    for (const Case& c : cases) {
        // A new gate for each case, so one case's waiting state cannot leak into the next.
        BurstGate gate(30);
        for (const Step& s : c.steps) {
            // A firing step only tells the gate its timer went off; Waiting is still checked after
            // it below.
            if (s.fired) {
                gate.Fired();
            } else {
                EXPECT_EQ(gate.OnRequest(s.at, s.previous_done), s.expected)
                    << c.name << " at " << s.at;
            }
            // Checked after every step, firings included, which is how a case shows that a firing
            // ends the wait.
            EXPECT_EQ(gate.Waiting(), s.waiting_after) << c.name << " at " << s.at;
        }
    }
}

TEST(BurstGate, WithoutASpellEveryRequestRunsAtOnce) {
    BurstGate gate(0);
    // The same time twice still gives 0 both times, because with no spell there is no burst to
    // wait for.
    EXPECT_EQ(gate.OnRequest(5), 0);
    EXPECT_EQ(gate.OnRequest(5), 0);
    EXPECT_FALSE(gate.Waiting());
}

}  // namespace
}  // namespace kavo

// The parallel walk: the units of a walker (name entries, or records) are cut into ranges
// that the threads of the machine take in turn; each range's candidates are kept apart and
// the ranges are joined in order, so the result is exactly the sequence that pulling the
// walker one candidate at a time would give.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "search/find_result.h"
#include "search/helper_threads.h"

namespace kavo {

// The most units a thread examines between two questions to `should_stop`: one block of the
// name walkers' prefetching loop, a few microseconds of work even for a one-letter query.
// Smaller pieces break that loop's overlap of memory reads and cost up to a third of the
// search time.
constexpr int32_t kUnitsPerStopCheck = 1024;

// Buffers and threads kept between walks, so that a repeated search writes into memory it
// already has and wakes threads that wait instead of starting new ones.
struct CollectWorkspace {
    std::vector<std::vector<int32_t>> parts;
    HelperThreads helpers;
};

// The ranges done from the first one on, while the walk goes on: their candidates are the
// beginning of the walk's result and stay as they are.
struct CollectPrefix {
    std::span<const std::vector<int32_t>> parts;  // the candidates of each range, in order
    size_t records = 0;                           // the candidates of all of them
    int32_t ranges = 0;                           // all ranges of the walk (parts: those done)
    // The first `n` candidates (at most `records`).
    std::vector<int32_t> First(size_t n) const;
};
// Told by whichever thread extends the ranges done from the first one on, each time it does,
// while no other thread can extend them; it must be short (it holds the walk's threads that
// finish a range meanwhile).
using CollectPrefixWatch = std::function<void(const CollectPrefix&)>;

// Appends the kept candidates of `walker` to `out`. `should_stop` is asked from any of the
// threads at least every kUnitsPerStopCheck units; once it says yes no further units are
// taken, and the ranges done are appended in order up to the first one not done. Returns
// false when stopped. `threads` 0 means one per processor. `watch` (may be null) hears
// the growth of the ranges done from the first one on.
bool CollectParallel(const IKavoFindResult& walker,
                     const CandidateFilter& filter,
                     const std::function<bool()>& should_stop,
                     std::vector<int32_t>& out,
                     CollectWorkspace* workspace = nullptr,
                     unsigned threads = 0,
                     const CollectPrefixWatch* watch = nullptr);

// The threads used when none are given: one per processor, at most 8.
unsigned SearchThreadCount();

}  // namespace kavo

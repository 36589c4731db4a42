// The parallel walk: the units of a walker (name entries, or records) are cut into ranges
// that the threads of the machine take in turn; each range's candidates are kept apart and
// the ranges are joined in order, so the result is exactly the sequence that pulling the
// walker one candidate at a time would give.
#pragma once

#include <cstdint>
#include <functional>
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

// Appends the kept candidates of `walker` to `out`. `should_stop` is asked from any of the
// threads at least every kUnitsPerStopCheck units; once it says yes no further units are
// taken, and the ranges done are appended in order up to the first one not done. Returns
// false when stopped. `threads` 0 means one per processor.
bool CollectParallel(const IKavoFindResult& walker,
                     const CandidateFilter& filter,
                     const std::function<bool()>& should_stop,
                     std::vector<int32_t>& out,
                     CollectWorkspace* workspace = nullptr,
                     unsigned threads = 0);

// The threads used when none are given: one per processor, at most 8.
unsigned SearchThreadCount();

}  // namespace kavo

#include "search/parallel_collect.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace kavo {

unsigned SearchThreadCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return std::clamp(n, 1u, 8u);
}

std::vector<int32_t> CollectPrefix::First(size_t n) const {
    std::vector<int32_t> first;
    first.reserve(std::min(n, records));
    for (const std::vector<int32_t>& p : parts) {
        if (first.size() >= n) {
            break;
        }
        const size_t take = std::min(n - first.size(), p.size());
        first.insert(first.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return first;
}

bool CollectParallel(const IKavoFindResult& walker,
                     const CandidateFilter& filter,
                     const std::function<bool()>& should_stop,
                     std::vector<int32_t>& out,
                     CollectWorkspace* workspace,
                     unsigned threads,
                     const CollectPrefixWatch* watch) {
    const int32_t units = walker.UnitCount();
    if (units <= 0) {
        return true;
    }
    if (threads == 0) {
        threads = SearchThreadCount();
    }
    // Small ranges balance the uneven work (a few names carry many records); 64 per thread
    // keep the cost of a range negligible. Within a range the units go in pieces of
    // kUnitsPerStopCheck, with a stop check after each, so that every thread asks at least
    // as often as the one-at-a-time walk does.
    const int32_t ranges = std::clamp<int32_t>(static_cast<int32_t>(threads) * 64, 1, units);
    const int32_t per = (units + ranges - 1) / ranges;
    const int32_t count = (units + per - 1) / per;
    CollectWorkspace local;
    std::vector<std::vector<int32_t>>& parts = (workspace ? workspace : &local)->parts;
    if (parts.size() < static_cast<size_t>(count)) {
        parts.resize(static_cast<size_t>(count));
    }
    for (int32_t k = 0; k < count; ++k) {
        parts[static_cast<size_t>(k)].clear();
    }
    // `done` is written under `prefix_lock` while the walk runs (a watch reads it there).
    std::vector<uint8_t> done(static_cast<size_t>(count), 0);
    std::mutex prefix_lock;
    int32_t prefix = 0;         // guarded by prefix_lock: ranges done from the first on
    size_t prefix_records = 0;  // guarded by prefix_lock
    std::atomic<int32_t> next{0};
    std::atomic<bool> stopped{false};

    auto range_done = [&](int32_t k) {
        std::lock_guard<std::mutex> g(prefix_lock);
        done[static_cast<size_t>(k)] = 1;
        if (k != prefix) {
            return;
        }
        while (prefix < count && done[static_cast<size_t>(prefix)]) {
            prefix_records += parts[static_cast<size_t>(prefix)].size();
            ++prefix;
        }
        if (watch && *watch) {
            CollectPrefix p;
            p.parts =
                std::span<const std::vector<int32_t>>(parts.data(), static_cast<size_t>(prefix));
            p.records = prefix_records;
            p.ranges = count;
            (*watch)(p);
        }
    };

    auto work_ranges = [&] {
        for (;;) {
            if (stopped.load(std::memory_order_relaxed)) {
                return;
            }
            if (should_stop && should_stop()) {
                stopped.store(true);
                return;
            }
            const int32_t k = next.fetch_add(1);
            if (k >= count) {
                return;
            }
            const int32_t begin = k * per;
            const int32_t end = std::min(units, begin + per);
            // The range's records go to a vector of this thread's own while it is walked:
            // the headers of neighbouring parts share a cache line, and two threads appending
            // to neighbours would pass that line between processors at every record.
            std::vector<int32_t> part;
            part.swap(parts[static_cast<size_t>(k)]);
            bool whole = true;
            for (int32_t at = begin; at < end; at += kUnitsPerStopCheck) {
                if (at != begin && should_stop && should_stop()) {
                    stopped.store(true);
                    whole = false;  // this range stays not done
                    break;
                }
                walker.CollectUnits(at, std::min(end, at + kUnitsPerStopCheck), filter, part);
            }
            part.swap(parts[static_cast<size_t>(k)]);
            if (!whole) {
                return;
            }
            range_done(k);
        }
    };
    // A failure in any thread (out of memory while appending) stops every thread and is
    // raised again on the calling thread once all have ended.
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto work = [&]() noexcept {
        try {
            work_ranges();
        } catch (...) {
            std::lock_guard<std::mutex> g(failure_lock);
            if (!failure) {
                failure = std::current_exception();
            }
            stopped.store(true);
        }
    };
    const unsigned helpers = std::min<unsigned>(threads, static_cast<unsigned>(count)) - 1;
    if (workspace) {
        workspace->helpers.Run(work, helpers);
    } else {
        std::vector<std::thread> pool;
        pool.reserve(helpers);
        for (unsigned i = 0; i < helpers; ++i) {
            try {
                pool.emplace_back(work);
            } catch (...) {
                break;  // no more threads: the ones there are do all ranges
            }
        }
        work();
        for (std::thread& t : pool) {
            t.join();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }

    size_t total = 0;
    int32_t complete = 0;
    while (complete < count && done[static_cast<size_t>(complete)]) {
        total += parts[static_cast<size_t>(complete)].size();
        ++complete;
    }
    const size_t base = out.size();
    out.resize(base + total);
    size_t at = base;
    for (int32_t k = 0; k < complete; ++k) {
        const std::vector<int32_t>& p = parts[static_cast<size_t>(k)];
        if (!p.empty()) {
            std::memcpy(out.data() + at, p.data(), p.size() * sizeof(int32_t));
        }
        at += p.size();
    }
    return complete == count;
}

}  // namespace kavo

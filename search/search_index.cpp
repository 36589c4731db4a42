/*
 * Builds the per-entry filter masks of a loaded database and their bit-column slices, dividing
 * each pass among processor threads. Build computes every entry's pair and exact masks, then
 * MakeSlices transposes them 64 entries at a time into the slices. BuildAfterFold copies the masks
 * of entry runs a fold took over from the previous index and computes only the gaps between them.
 * Slices are always made last, because FillSlices reads both finished per-entry arrays.
 */
#include "search/search_index.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "search/parallel_collect.h"
#include "search/query.h"

namespace kavo {

namespace {

void FillEntries(const LoadedDatabase& db, SearchIndex& index, size_t begin, size_t end) {
    const std::span<const NameEntry> entries = db.Entries();
    const char16_t* text = db.NameText();
    for (size_t i = begin; i < end; ++i) {
        const NameEntry& e = entries[i];
        const std::u16string_view name(text + e.text + 1, e.length);
        // The vectors are sized beforehand and each thread writes only its own [begin, end), so no
        // lock is needed.
        index.pairs[i] = PairMask(name);
        index.exact[i] = PatternBits(name);
    }
}

// Transposes a 64 x 64 bit matrix: bit j of a[i] goes to bit i of a[j].
void Transpose64(uint64_t a[64]) {
    uint64_t m = 0x00000000FFFFFFFFull;
    // m keeps the low j bits of each 2j-bit group: 0x00000000FFFFFFFF for j = 32, then
    // 0x0000FFFF0000FFFF for j = 16, down to alternate bits for j = 1.
    for (unsigned j = 32; j != 0; j >>= 1, m ^= m << j) {
        // k visits only indices with bit j clear, pairing a[k] with a[k | j]: for j = 32 it runs 0
        // to 31, and for j = 1 it runs 0, 2, 4 and so on.
        for (unsigned k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            const uint64_t t = ((a[k] >> j) ^ a[k | j]) & m;
            a[k] ^= t << j;
            a[k | j] ^= t;
        }
    }
}

// The slices' words [begin, end): 64 entries' masks at a time turned into one word of each
// slice, gathered for a few dozen words before they are written, so that each slice is
// written in runs.
void FillSlices(SearchIndex& index, size_t begin, size_t end) {
    constexpr size_t kRun = 32;
    const size_t words = index.SliceWords();
    const size_t n = index.size();
    uint64_t pairs[64];
    uint64_t exact[64];
    uint64_t run[SearchIndex::kSliceCount][kRun];
    for (size_t from = begin; from < end; from += kRun) {
        const size_t count_words = std::min(kRun, end - from);
        for (size_t k = 0; k < count_words; ++k) {
            const size_t first = (from + k) * 64;
            // The last word may cover fewer than 64 entries; the padding is zero, so slice bits
            // past the end stay clear.
            const size_t count = std::min<size_t>(64, n - first);
            for (size_t i = 0; i < 64; ++i) {
                pairs[i] = i < count ? index.pairs[first + i] : 0;
                exact[i] = i < count ? index.exact[first + i] : 0;
            }
            // After the transpose, pairs[b] holds bit b of these 64 entries, with entry i in bit
            // i, as a slice word needs.
            Transpose64(pairs);
            Transpose64(exact);
            for (unsigned b = 0; b < 64; ++b) {
                run[b][k] = pairs[b];
            }
            // exact is 32 bits wide, so only exact[0] through exact[31] are used, filling slices
            // 64 to 95.
            for (unsigned b = SearchIndex::kExactSlice; b < SearchIndex::kSliceCount; ++b) {
                run[b][k] = exact[b - SearchIndex::kExactSlice];
            }
        }
        for (unsigned b = 0; b < SearchIndex::kSliceCount; ++b) {
            std::copy_n(run[b], count_words,
                        index.slices.begin() + static_cast<ptrdiff_t>(b * words + from));
        }
    }
}

// Runs fill(begin, end) over [0, n) in one part a processor.
template <typename Fill>
void OnAllProcessors(size_t n, const Fill& fill) {
    const unsigned threads = SearchThreadCount();
    std::vector<std::thread> pool;
    // Example: n = 10 with 4 threads gives per = 3, so the parts are [3,6), [6,9) and [9,10) on
    // new threads and [0,3) here; large t may give empty parts.
    const size_t per = (n + threads - 1) / threads;
    for (unsigned t = 1; t < threads; ++t) {
        const size_t b = std::min(n, t * per);
        const size_t e = std::min(n, b + per);
        try {
            pool.emplace_back(fill, b, e);
        } catch (const std::system_error&) {
            // The part still runs, on the calling thread, before later threads are started.
            fill(b, e);  // no thread to be had: here
        }
    }
    fill(0, std::min(n, per));
    // Joining before returning means the caller sees all parts filled.
    for (std::thread& t : pool) {
        t.join();
    }
}

}  // namespace

void SearchIndex::MakeSlices() {
    const size_t words = SliceWords();
    slices.assign(kSliceCount * words, 0);
    OnAllProcessors(words, [this](size_t b, size_t e) { FillSlices(*this, b, e); });
}

std::shared_ptr<const SearchIndex> SearchIndex::Build(const LoadedDatabase& db) {
    auto index = std::make_shared<SearchIndex>();
    const size_t n = static_cast<size_t>(db.NameCount());
    index->pairs.resize(n);
    index->exact.resize(n);
    OnAllProcessors(n, [&](size_t begin, size_t end) { FillEntries(db, *index, begin, end); });
    index->MakeSlices();
    return index;
}

std::shared_ptr<const SearchIndex> SearchIndex::BuildAfterFold(const LoadedDatabase& db,
                                                               const LoadedDatabase* previous_db,
                                                               const SearchIndex& previous) {
    // Previous masks are reused only if this database was folded from that exact object.
    if (previous_db == nullptr || db.MergedFrom() != previous_db) {
        return Build(db);
    }
    auto index = std::make_shared<SearchIndex>();
    const size_t n = static_cast<size_t>(db.NameCount());
    index->pairs.resize(n);
    index->exact.resize(n);
    size_t next = 0;  // entries before this are filled
    for (const CopiedEntries& run : db.CopiedEntryRuns()) {
        const size_t first = static_cast<size_t>(run.first);
        const size_t from = static_cast<size_t>(run.from);
        const size_t count = static_cast<size_t>(run.count);
        // Runs must ascend without overlap and stay inside both arrays; otherwise the partial work
        // is dropped and everything is rebuilt.
        if (first < next || first + count > n || from + count > previous.size()) {
            return Build(db);
        }
        // Fills the entries between the previous run and this one.
        FillEntries(db, *index, next, first);
        std::copy_n(previous.pairs.begin() + static_cast<ptrdiff_t>(from), count,
                    index->pairs.begin() + static_cast<ptrdiff_t>(first));
        std::copy_n(previous.exact.begin() + static_cast<ptrdiff_t>(from), count,
                    index->exact.begin() + static_cast<ptrdiff_t>(first));
        next = first + count;
    }
    FillEntries(db, *index, next, n);
    // Slices are rebuilt whole, since copied entries can land in different slice words.
    index->MakeSlices();
    return index;
}

}  // namespace kavo

#include "search/search_index.h"

#include <algorithm>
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
        index.pairs[i] = PairMask(name);
        index.exact[i] = PatternBits(name);
    }
}

}  // namespace

std::shared_ptr<const SearchIndex> SearchIndex::Build(const LoadedDatabase& db) {
    auto index = std::make_shared<SearchIndex>();
    const size_t n = static_cast<size_t>(db.NameCount());
    index->pairs.resize(n);
    index->exact.resize(n);
    auto fill = [&](size_t begin, size_t end) { FillEntries(db, *index, begin, end); };
    const unsigned threads = SearchThreadCount();
    std::vector<std::thread> pool;
    const size_t per = (n + threads - 1) / threads;
    for (unsigned t = 1; t < threads; ++t) {
        const size_t b = std::min(n, t * per);
        const size_t e = std::min(n, b + per);
        pool.emplace_back(fill, b, e);
    }
    fill(0, std::min(n, per));
    for (std::thread& t : pool) {
        t.join();
    }
    return index;
}

std::shared_ptr<const SearchIndex> SearchIndex::BuildAfterFold(const LoadedDatabase& db,
                                                               const LoadedDatabase* previous_db,
                                                               const SearchIndex& previous) {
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
        if (first < next || first + count > n || from + count > previous.size()) {
            return Build(db);
        }
        FillEntries(db, *index, next, first);
        std::copy_n(previous.pairs.begin() + static_cast<ptrdiff_t>(from), count,
                    index->pairs.begin() + static_cast<ptrdiff_t>(first));
        std::copy_n(previous.exact.begin() + static_cast<ptrdiff_t>(from), count,
                    index->exact.begin() + static_cast<ptrdiff_t>(first));
        next = first + count;
    }
    FillEntries(db, *index, next, n);
    return index;
}

}  // namespace kavo

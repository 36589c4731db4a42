// Precomputed per-name filters that let the parallel walk reject almost every name entry
// from two small contiguous arrays, without touching the name text:
//   exact: the character mask of the name computed from its text alone (a-z, ".", "_",
//          "0"-"3"; no bits from other characters), so a one-character test of those
//          characters needs no text at all;
//   pairs: a 64-bit mask of the name's adjacent character pairs (hashed): a name can only
//          contain a text if it holds every pair of the text.
// Both are kept a second time as bit columns ("slices", one bit array per mask bit), so that a
// walk for a text that needs a few bits reads those few arrays (a bit an entry each) instead
// of every entry's masks: the names that may hold "re" are known from 1/96 of the filters.
// Both are necessary conditions of the plain tests, so a walk that checks them first and
// then runs the plain test accepts exactly the same entries.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "database/loaded_database.h"

namespace kavo {

// What a text needs of a name: its exact mask and its pair mask.
struct NameQuery {
    uint64_t pairs = 0;
    uint32_t exact = 0;
    NameQuery Both(const NameQuery& o) const { return {pairs | o.pairs, exact | o.exact}; }
};

struct SearchIndex {
    std::vector<uint64_t> pairs;  // per entry
    std::vector<uint32_t> exact;  // per entry
    // kSliceCount slices of SliceWords() words: bit n % 64 of word n / 64 of slice b is bit b
    // of pairs[n] (b < 64) or bit b - 64 of exact[n]. Made by MakeSlices.
    std::vector<uint64_t> slices;
    static constexpr unsigned kSliceCount = 96;
    static constexpr unsigned kExactSlice = 64;  // the first slice of the exact bits

    size_t size() const { return pairs.size(); }
    size_t SliceWords() const { return (pairs.size() + 63) / 64; }
    bool HasSlices() const { return !slices.empty(); }
    const uint64_t* Slice(unsigned b) const { return slices.data() + b * SliceWords(); }
    // Fills `slices` from pairs and exact (on all processors).
    void MakeSlices();
    // Whether entry n may contain a text that needs `q`.
    bool MayContain(int32_t n, const NameQuery& q) const {
        const size_t i = static_cast<size_t>(n);
        // Both tests are made, without a branch between them.
        const uint64_t missing_pairs = q.pairs & ~pairs[i];
        const uint32_t missing_exact = q.exact & ~exact[i];
        return (missing_pairs | missing_exact) == 0;
    }

    // Builds the filters of every name entry (on all processors).
    static std::shared_ptr<const SearchIndex> Build(const LoadedDatabase& db);
    // The filters of a database a live fold made from `previous_db` (compared by identity
    // only), whose filters are `previous`: those of the entries the fold took over are
    // copied, the others computed. A database that was not folded from it gets Build.
    static std::shared_ptr<const SearchIndex> BuildAfterFold(const LoadedDatabase& db,
                                                             const LoadedDatabase* previous_db,
                                                             const SearchIndex& previous);
};

// The filters of each database a live index hands over, carried from the one handed before
// (the first is built whole, unless the filters of the database the index started from were
// given). Next runs on the index's thread; Seed and Reset from any.
class FoldedIndexChain {
  public:
    std::shared_ptr<const SearchIndex> Next(const LoadedDatabase& db) {
        const LoadedDatabase* previous_db = nullptr;
        std::shared_ptr<const SearchIndex> previous;
        {
            std::lock_guard<std::mutex> l(lock_);
            previous_db = previous_db_;
            previous = previous_;
        }
        std::shared_ptr<const SearchIndex> index =
            previous ? SearchIndex::BuildAfterFold(db, previous_db, *previous)
                     : SearchIndex::Build(db);
        std::lock_guard<std::mutex> l(lock_);
        previous_db_ = &db;
        previous_ = index;
        return index;
    }
    // The filters of `db` (the database the index started from), unless a hand-over came.
    void Seed(const LoadedDatabase* db, std::shared_ptr<const SearchIndex> index) {
        std::lock_guard<std::mutex> l(lock_);
        if (!previous_ && index) {
            previous_db_ = db;
            previous_ = std::move(index);
        }
    }
    // Forgets the filters carried; they are returned, for the caller to free where it likes.
    std::shared_ptr<const SearchIndex> Reset() {
        std::lock_guard<std::mutex> l(lock_);
        previous_db_ = nullptr;
        return std::move(previous_);
    }
    bool Started() {
        std::lock_guard<std::mutex> l(lock_);
        return previous_ != nullptr;
    }

  private:
    std::mutex lock_;
    const LoadedDatabase* previous_db_ = nullptr;  // identity only; guarded by lock_
    std::shared_ptr<const SearchIndex> previous_;  // guarded by lock_
};

inline uint64_t PairBit(char16_t a, char16_t b) {
    const uint32_t h = ((static_cast<uint32_t>(a) << 7) ^ static_cast<uint32_t>(b)) * 0x9E3779B1u;
    return uint64_t{1} << (h >> 26);
}

// The pair mask of a text (0 for texts shorter than two units).
inline uint64_t PairMask(std::u16string_view text) {
    uint64_t m = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        m |= PairBit(text[i - 1], text[i]);
    }
    return m;
}

// Whether a unit has its own exact bit (a-z, ".", "_", "0"-"3").
inline bool HasExactBit(char16_t c) {
    return (c >= u'a' && c <= u'z') || c == u'.' || c == u'_' || (c >= u'0' && c <= u'3');
}

}  // namespace kavo

/*
 * Picks and runs the walker that turns a parsed query into matching record numbers of a loaded
 * database. ChooseWalker sorts the query by shape: plain text, head or tail text, wildcard
 * pattern, keywords, or a general logical query. ChooseFindResult then builds the matching walker;
 * all but AllResult walk the database's name entries, each owning a run of consecutive records.
 * Records come out one at a time through Next and Current, or in bulk through CollectUnits over a
 * range of units and CollectAmong over a given record list, both applying a CandidateFilter.
 * UseIndex lets the bulk calls reject entries from precomputed bits before any name text is read.
 */
#include "search/find_result.h"

#include <algorithm>
#include <bit>
#include <numeric>

#include "base/case_map.h"
#include "base/contains_units.h"
#include "base/prefetch.h"
#include "base/text.h"

namespace kavo {

// Judges only the folder part of the filter. kInsideFolder needs r on the filter's drive and,
// unless the folder is that drive's root, below the folder by IsAncestor. The path modes search
// lowercased path text for the fragment: kParentPathHas on r's parent, so a record whose Parent is
// below zero fails, and kOwnPathHas on r itself.
bool CandidateFilter::KeepByFolder(int32_t r) const {
    switch (mode) {
        case Folder::kNone:
            return true;
        case Folder::kInsideFolder:
            return db->DriveIndex(r) == drive && (is_drive_root || IsAncestor(*db, folder, r));
        case Folder::kParentPathHas: {
            const int32_t parent = db->Parent(r);
            return parent >= 0 &&
                   db->LowerPathOfRecord(parent).find(fragment) != std::u16string::npos;
        }
        case Folder::kOwnPathHas:
            return db->LowerPathOfRecord(r).find(fragment) != std::u16string::npos;
    }
    // Reached only for a mode value outside the enumerators; such a record is dropped.
    return false;
}

namespace {

// State and protocol common to the walkers over name entries. A concrete walker supplies
// the entry test (Test) and, for the general walker, the record rule (RecordPasses).
template <typename Derived>
class NameWalker : public IKavoFindResult {
  public:
    // Holds a reference to db, so db must stay alive as long as the walker is used; entries_ is a
    // view taken once here.
    explicit NameWalker(const LoadedDatabase& db) : db_(db), entries_(db.Entries()) {}

    // Resumable walk. It first finishes the entry left open by the previous call, offering its
    // remaining records (from handed_ on) to RecordPasses with the verdict saved for that entry.
    // Then it tests further entries from position_; for the first accepted one it saves the index
    // and verdict and offers its records from the start. Returns false once every entry has been
    // tested, and stays false on later calls.
    bool Next() override {
        const Derived& self = static_cast<const Derived&>(*this);
        if (current_ >= 0) {
            const NameEntry& e = entries_[static_cast<size_t>(current_)];
            while (handed_ < e.count) {
                const int32_t r = e.first + handed_++;
                if (self.RecordPasses(r, verdict_)) {
                    record_ = r;
                    return true;
                }
            }
            // The open entry's records are spent; -1 makes the next call go straight to the entry
            // scan.
            current_ = -1;
        }
        while (position_ < static_cast<int32_t>(entries_.size())) {
            const int32_t n = position_++;
            const NameEntry& e = entries_[static_cast<size_t>(n)];
            // Each entry's verdict starts at 1, so a Test that never sets it leaves a plain pass.
            Verdict v = 1;
            if (!self.Test(e, v)) {
                continue;
            }
            current_ = n;
            verdict_ = v;
            handed_ = 0;
            while (handed_ < e.count) {
                const int32_t r = e.first + handed_++;
                if (self.RecordPasses(r, verdict_)) {
                    record_ = r;
                    return true;
                }
            }
            current_ = -1;
        }
        return false;
    }

    // The record found by the last successful Next; -1 before the first.
    int32_t Current() const override { return record_; }
    // The units of a name walker are entry indices, so CollectUnits ranges over [0, entry count).
    int32_t UnitCount() const override { return static_cast<int32_t>(entries_.size()); }

    // Appends the matching records of entries [begin, end) that also pass filter. Three paths lead
    // there. A batch, name-free rule takes one record run. Without an index, each entry gets the
    // plain Test. Otherwise the entries that survive the index filters are tested block by block.
    // The last two feed each accepted entry to accept and end with flush.
    void CollectUnits(int32_t begin,
                      int32_t end,
                      const CandidateFilter& filter,
                      std::vector<int32_t>& out) const override {
        const Derived& self = static_cast<const Derived&>(*this);
        // With a batch record rule, the records of consecutive accepted entries (which are
        // consecutive records) are judged as one run.
        const bool batch = filter.mode == CandidateFilter::Folder::kNone && self.HasBatch();
        if (batch && self.NameFree()) {
            // Every entry with records is accepted, and the entries' records are consecutive:
            // the units map onto one run of records.
            const int32_t run_begin = entries_[static_cast<size_t>(begin)].first;
            // Example: begin 2, end 5, entries[2].first 10 and entries[5].first 17 give records 10
            // to 16, handed to CollectRecords as count 7. When end is past the last entry, the run
            // stops at RecordCount.
            const int32_t run_stop = static_cast<size_t>(end) < entries_.size()
                                         ? entries_[static_cast<size_t>(end)].first
                                         : db_.RecordCount();
            if (run_stop > run_begin) {
                self.CollectRecords(run_begin, run_stop - run_begin, filter.apply_hidden, out);
            }
            return;
        }
        // The pending run is [run_first, run_end); equal values mean no run, so 0 and 0 are the
        // empty start.
        int32_t run_first = 0;
        int32_t run_end = 0;
        // With a name-only rule (RecordFree), the records of consecutive entries that pass
        // make one run as well; only the filter looks at its records.
        const bool whole_runs = self.RecordFree() && !batch;
        // Emits the pending run and empties it. In batch mode the matcher judges the run. In
        // whole_runs mode every record already passed by name. Without folder or hidden filtering
        // the run is appended as consecutive numbers by iota; otherwise filter.Keep is asked for
        // each record.
        auto flush = [&] {
            if (run_end > run_first) {
                if (!whole_runs) {
                    self.CollectRecords(run_first, run_end - run_first, filter.apply_hidden, out);
                } else if (filter.mode == CandidateFilter::Folder::kNone && !filter.apply_hidden) {
                    const size_t base = out.size();
                    out.resize(base + static_cast<size_t>(run_end - run_first));
                    std::iota(out.begin() + static_cast<ptrdiff_t>(base), out.end(), run_first);
                } else {
                    for (int32_t r = run_first; r < run_end; ++r) {
                        if (filter.Keep(r)) {
                            out.push_back(r);
                        }
                    }
                }
            }
            run_first = run_end = 0;
        };
        // Handles one entry that passed its test with verdict v. In batch or whole_runs mode it
        // only extends the pending run, flushing first when the entry's first record does not
        // follow run_end. Example: entries holding records 10-12 and 13-14 make the run [10, 15);
        // a next entry starting at 20 flushes it. In the remaining mode each record is judged at
        // once by RecordPasses and filter.Keep.
        auto accept = [&](int32_t n, Verdict v) {
            const NameEntry& e = entries_[static_cast<size_t>(n)];
            if (whole_runs && v != 1) {
                return;  // the name verdict decides, and it is not a pass
            }
            if (batch || whole_runs) {
                if (e.first != run_end) {
                    flush();
                    run_first = e.first;
                }
                run_end = e.first + e.count;
                return;
            }
            const int32_t stop = e.first + e.count;
            for (int32_t r = e.first; r < stop; ++r) {
                if (self.RecordPasses(r, v) && filter.Keep(r)) {
                    out.push_back(r);
                }
            }
        };
        // No index: every entry in [begin, end) is tested on its stored bits and text.
        if (!index_) {
            for (int32_t n = begin; n < end; ++n) {
                Verdict v = 1;
                if (self.Test(entries_[static_cast<size_t>(n)], v)) {
                    accept(n, v);
                }
            }
            flush();
            return;
        }
        // With the index: a block's survivors of the index filters are gathered first, then
        // tested with their entries and texts fetched a few survivors ahead, so that the
        // memory reads of many survivors overlap instead of waiting one after another.
        constexpr int32_t kBlock = 1024;
        constexpr size_t kEntryAhead = 16;
        constexpr size_t kTextAhead = 8;
        // One block's surviving entry indices; kBlock bounds this stack array.
        int32_t survivors[kBlock];
        const char16_t* text = db_.NameText();
        const bool reads_text = self.ReadsTextAfterIndex();
        // A template lambda makes the prefetch flag a compile-time constant, so PrefetchWorks is
        // asked once per call rather than inside the loop.
        auto walk = [&]<bool kPrefetch>() {
            for (int32_t from = begin; from < end; from += kBlock) {
                const int32_t to = std::min(end, from + kBlock);
                size_t m = 0;
                // With slice terms, survivors come from whole 64-entry bit words. Otherwise each
                // entry index is written unconditionally and kept only by advancing m when
                // IndexPass holds, which avoids a branch per entry.
                if (!slice_terms_.empty()) {
                    m = SliceSurvivors(from, to, survivors);
                } else {
                    for (int32_t n = from; n < to; ++n) {
                        survivors[m] = n;
                        m += static_cast<size_t>(self.IndexPass(*index_, n));
                    }
                }
                for (size_t i = 0; i < m; ++i) {
                    // Entries are fetched 16 survivors ahead and texts 8 ahead. A text's address
                    // is read from its entry, which by then was fetched 8 steps earlier.
                    if (i + kEntryAhead < m) {
                        Prefetch<kPrefetch>(
                            &entries_[static_cast<size_t>(survivors[i + kEntryAhead])]);
                    }
                    // reads_text is false when bits alone decide (SingleCharResult with an exact
                    // bit), so no text is fetched.
                    if (reads_text && i + kTextAhead < m) {
                        const NameEntry& ahead =
                            entries_[static_cast<size_t>(survivors[i + kTextAhead])];
                        Prefetch<kPrefetch>(text + ahead.text);
                    }
                    Verdict v = 1;
                    if (self.TestAfterIndex(*index_, survivors[i], v)) {
                        accept(survivors[i], v);
                    }
                }
            }
        };
        if (PrefetchWorks()) {
            walk.template operator()<true>();
        } else {
            walk.template operator()<false>();
        }
        flush();
    }

    // Appends, in the given order, the records that match and pass filter. Each record is mapped
    // to its entry through NameEntryIndices. The entry is tested once, through the index when one
    // is set, and that result serves the following records that fall in the same entry. Records of
    // one entry that are not adjacent are still judged correctly; their entry is just tested
    // again.
    void CollectAmong(std::span<const int32_t> records,
                      const CandidateFilter& filter,
                      std::vector<int32_t>& out) const override {
        const Derived& self = static_cast<const Derived&>(*this);
        const std::span<const int32_t> name_of = db_.NameEntryIndices();
        // The records' entries are read a few records ahead, and the entries themselves a
        // few less, so that the memory reads of many records overlap.
        constexpr size_t kNameAhead = 16;
        constexpr size_t kEntryAhead = 8;
        const size_t m = records.size();
        auto walk = [&]<bool kPrefetch>() {
            size_t i = 0;
            while (i < m) {
                // Two-stage lookahead: the name_of slot of a record 16 ahead is fetched first.
                // Eight records later it is read to find which entry (and index pair) to fetch.
                if (i + kNameAhead < m) {
                    Prefetch<kPrefetch>(&name_of[static_cast<size_t>(records[i + kNameAhead])]);
                }
                if (i + kEntryAhead < m) {
                    const int32_t ahead = name_of[static_cast<size_t>(records[i + kEntryAhead])];
                    Prefetch<kPrefetch>(&entries_[static_cast<size_t>(ahead)]);
                    if (index_) {
                        Prefetch<kPrefetch>(&index_->pairs[static_cast<size_t>(ahead)]);
                    }
                }
                const int32_t n = name_of[static_cast<size_t>(records[i])];
                const NameEntry& e = entries_[static_cast<size_t>(n)];
                Verdict v = 1;
                // With an index the cheap bit check runs first, and the entry test only when it
                // passes.
                const bool passes =
                    index_ ? self.IndexPass(*index_, n) && self.TestAfterIndex(*index_, n, v)
                           : self.Test(e, v);
                // The entry's records are consecutive: those among `records` follow this one.
                const int32_t first = e.first;
                const int32_t stop = e.first + e.count;
                // The current record is always handled, so i advances at least once per pass of
                // the outer loop.
                do {
                    const int32_t r = records[i];
                    if (passes && self.RecordPasses(r, v) && filter.Keep(r)) {
                        out.push_back(r);
                    }
                    ++i;
                } while (i < m && records[i] >= first && records[i] < stop);
            }
        };
        if (PrefetchWorks()) {
            walk.template operator()<true>();
        } else {
            walk.template operator()<false>();
        }
    }

    // The index filters alone: false only when the entry test would fail (default: none).
    bool IndexPass(const SearchIndex&, int32_t) const { return true; }

    // Whether TestAfterIndex reads the name's text (else its text is not fetched ahead).
    bool ReadsTextAfterIndex() const { return true; }

    // Default record rule: every record of an accepted entry.
    bool RecordPasses(int32_t, Verdict) const { return true; }
    // A batch form of the record rule over a run of records (HasBatch: there is one).
    bool HasBatch() const { return false; }
    // Whether the entry test accepts every entry with records (only with a batch rule).
    bool NameFree() const { return false; }
    // Whether the record rule is decided by the entry's verdict alone (1: every record).
    bool RecordFree() const { return false; }
    // Default batch form: returns false, meaning none. flush calls CollectRecords only in batch
    // mode, so this default is reached only when HasBatch is true.
    bool CollectRecords(int32_t, int32_t, bool, std::vector<int32_t>&) const { return false; }

    // The entry test of an entry that IndexPass accepted.
    bool TestAfterIndex(const SearchIndex&, int32_t n, Verdict& v) const {
        // Default: the index adds nothing beyond IndexPass, so the plain entry test decides.
        return static_cast<const Derived&>(*this).Test(entries_[static_cast<size_t>(n)], v);
    }

    // The index is used only when it has exactly one position per entry; otherwise index_ is null
    // and the walkers fall back to Test. Each call rebuilds slice_terms_ from SliceQueries: each
    // alternative becomes the slices of its pair bits and exact bits, lowest bit first. Example:
    // pair bits 3 and 9 with exact bit 2 yield slices 3, 9 and kExactSlice+2.
    void UseIndex(const SearchIndex* index) override {
        index_ = index && index->size() == entries_.size() ? index : nullptr;
        slice_terms_.clear();
        // With no slices, slice_terms_ stays empty and CollectUnits asks IndexPass per entry.
        if (!index_ || !index_->HasSlices()) {
            return;
        }
        for (const NameQuery& q : static_cast<const Derived&>(*this).SliceQueries()) {
            std::vector<const uint64_t*> term;
            for (uint64_t p = q.pairs; p != 0; p &= p - 1) {
                term.push_back(index_->Slice(static_cast<unsigned>(std::countr_zero(p))));
            }
            for (uint32_t x = q.exact; x != 0; x &= x - 1) {
                term.push_back(index_->Slice(SearchIndex::kExactSlice +
                                             static_cast<unsigned>(std::countr_zero(x))));
            }
            // Clearing all terms sends CollectUnits back to IndexPass per entry, which still
            // applies the other alternatives.
            if (term.empty()) {
                slice_terms_.clear();  // an alternative that every entry may pass
                return;
            }
            slice_terms_.push_back(std::move(term));
        }
    }

    // What IndexPass asks of an entry, as alternatives (an entry passes when it has every
    // bit of one of them); none: the slices are not used.
    std::span<const NameQuery> SliceQueries() const { return {}; }

  protected:
    // A name's text starts one unit past e.text and runs e.length units.
    const char16_t* Text(const NameEntry& e) const { return db_.NameText() + e.text + 1; }
    const NameEntry& EntryAt(int32_t n) const { return entries_[static_cast<size_t>(n)]; }

    const LoadedDatabase& db_;
    std::span<const NameEntry> entries_;
    // Set by UseIndex; null means no index checks are made.
    const SearchIndex* index_ = nullptr;

  private:
    // The entries of [from, to) that pass IndexPass, from the slices: per word of 64 entries,
    // the alternatives' slice words ANDed, the alternatives ORed. Returns their number.
    size_t SliceSurvivors(int32_t from, int32_t to, int32_t* out) const {
        size_t m = 0;
        // Rounds up so that a last, partial word is read.
        const size_t word_end = (static_cast<size_t>(to) + 63) / 64;
        for (size_t w = static_cast<size_t>(from) / 64; w < word_end; ++w) {
            uint64_t any = 0;
            for (const std::vector<const uint64_t*>& term : slice_terms_) {
                uint64_t all = ~uint64_t{0};
                for (const uint64_t* slice : term) {
                    all &= slice[w];
                }
                any |= all;
            }
            const int32_t low = static_cast<int32_t>(w * 64);
            // Drops entries below from and, next, at or above to. Example: from 1000 in word 15
            // (low 960) shifts by 40 and keeps 1000-1023. With to 1500, word 23 (low 1472) keeps
            // its low 28 bits, 1472-1499.
            if (low < from) {
                any &= ~uint64_t{0} << (from - low);
            }
            if (to - low < 64) {
                any &= (uint64_t{1} << (to - low)) - 1;
            }
            // One survivor per set bit, lowest first, so survivors come out in ascending entry
            // order.
            for (; any != 0; any &= any - 1) {
                out[m++] = low + std::countr_zero(any);
            }
        }
        return m;
    }

    // The slices of each alternative of SliceQueries (set by UseIndex).
    std::vector<std::vector<const uint64_t*>> slice_terms_;
    // Next entry that Next will test.
    int32_t position_ = 0;
    // Entry whose records Next is handing out; -1 when none is open.
    int32_t current_ = -1;
    // How many of current_'s records have been offered so far.
    int32_t handed_ = 0;
    // current_'s verdict from Test, passed to RecordPasses for each of its records.
    Verdict verdict_ = 1;
    // Last record returned by Next.
    int32_t record_ = -1;
};

// Matches names containing one character. For a character with an exact bit (HasExactBit), the
// index and stored bits decide and no text is read; other characters still scan the text.
class SingleCharResult : public NameWalker<SingleCharResult> {
  public:
    SingleCharResult(const LoadedDatabase& db, char16_t c)
        : NameWalker(db),
          c_(c),
          mask_(PatternBits(std::u16string_view(&c_, 1))),
          exact_(HasExactBit(c)) {}
    // Without an exact bit the index cannot rule out an entry, so every entry goes on to the text
    // scan.
    bool IndexPass(const SearchIndex& index, int32_t n) const {
        return !exact_ || index.MayContain(n, query_);
    }
    bool ReadsTextAfterIndex() const { return !exact_; }
    std::span<const NameQuery> SliceQueries() const {
        return exact_ ? std::span<const NameQuery>(&query_, 1) : std::span<const NameQuery>();
    }
    bool TestAfterIndex(const SearchIndex&, int32_t n, Verdict& v) const {
        // For these characters the text-derived mask says exactly whether the name has it;
        // the stored mask is still checked, as the plain test does.
        if (exact_) {
            return (EntryAt(n).bits & mask_) == mask_;
        }
        return Test(EntryAt(n), v);
    }
    // The stored bits first reject names lacking the character's bits; then the text is scanned
    // from its last unit down, and any occurrence matches.
    bool Test(const NameEntry& e, Verdict&) const {
        if ((e.bits & mask_) != mask_) {
            return false;
        }
        const char16_t* t = Text(e);
        for (uint32_t i = e.length; i-- > 0;) {
            if (t[i] == c_) {
                return true;
            }
        }
        return false;
    }

  private:
    char16_t c_;
    NameBits mask_;
    bool exact_;
    // query_ is built from mask_, which is declared, and so constructed, before it; it carries no
    // pair bits.
    NameQuery query_{0, mask_};  // what the index filters ask (with an exact bit)
};

// Matches names containing text anywhere: the stored bits are checked first, then ContainsUnits.
// query_ adds the text's pair mask for the index. Its initializer reads text_ and mask_, which are
// declared before it.
class NameBitsResult : public NameWalker<NameBitsResult> {
  public:
    NameBitsResult(const LoadedDatabase& db, std::u16string text)
        : NameWalker(db),
          text_(std::move(text)),
          mask_(PatternBits(text_)),
          query_{PairMask(text_), mask_} {}
    bool IndexPass(const SearchIndex& index, int32_t n) const {
        return index.MayContain(n, query_);
    }
    std::span<const NameQuery> SliceQueries() const { return {&query_, 1}; }
    bool Test(const NameEntry& e, Verdict&) const {
        return (e.bits & mask_) == mask_ &&
               ContainsUnits(std::u16string_view(Text(e), e.length), text_);
    }

  private:
    std::u16string text_;
    NameBits mask_;
    NameQuery query_;
};

// Matches names that begin (head_) or end with text; the bits and the index filter exactly as
// NameBitsResult does.
class HeadTailNameBitsResult : public NameWalker<HeadTailNameBitsResult> {
  public:
    HeadTailNameBitsResult(const LoadedDatabase& db, std::u16string text, bool head)
        : NameWalker(db),
          text_(std::move(text)),
          head_(head),
          mask_(PatternBits(text_)),
          query_{PairMask(text_), mask_} {}
    bool IndexPass(const SearchIndex& index, int32_t n) const {
        return index.MayContain(n, query_);
    }
    std::span<const NameQuery> SliceQueries() const { return {&query_, 1}; }
    bool Test(const NameEntry& e, Verdict&) const {
        const uint32_t tl = static_cast<uint32_t>(text_.size());
        // The length check comes before the offset below so that e.length - tl cannot wrap.
        if ((e.bits & mask_) != mask_ || e.length < tl) {
            return false;
        }
        // Example: tail text ".txt" of 4 units on a 9-unit name compares units 5 to 8.
        const char16_t* t = Text(e) + (head_ ? 0 : e.length - tl);
        return std::u16string_view(t, tl) == text_;
    }

  private:
    std::u16string text_;
    bool head_;
    NameBits mask_;
    NameQuery query_;
};

// Matches a pattern with stars. The pieces between stars are kept in order, and minimum_ is their
// total length, below which no name can match. Pair bits are taken per piece, so no pair spans a
// star.
class WildcardResult : public NameWalker<WildcardResult> {
  public:
    WildcardResult(const LoadedDatabase& db, const std::u16string& pattern) : NameWalker(db) {
        mask_ = PatternBits(pattern);
        anchored_head_ = !pattern.empty() && pattern.front() != u'*';
        anchored_tail_ = !pattern.empty() && pattern.back() != u'*';
        uint64_t pairs = 0;
        for (std::u16string& p : Split(pattern, u'*')) {
            if (!p.empty()) {
                minimum_ += static_cast<uint32_t>(p.size());
                pairs |= PairMask(p);
                pieces_.push_back(std::move(p));
            }
        }
        // The exact part equals mask_; the pair part is the union over pieces.
        query_ = NameQuery{pairs, PatternBits(pattern)};
    }
    bool IndexPass(const SearchIndex& index, int32_t n) const {
        return index.MayContain(n, query_);
    }
    std::span<const NameQuery> SliceQueries() const { return {&query_, 1}; }
    // A non-star start pins the first piece to the name's head, and a non-star end pins the last
    // piece to its tail. The other pieces are then placed leftmost, in order, inside the room left
    // between. Example: "a*b*c" on "axbyc": head "a" gives lo 1, tail "c" gives hi 4, "b" is found
    // at 2, so the name matches. Leftmost placement leaves later pieces the most room.
    bool Test(const NameEntry& e, Verdict&) const {
        if ((e.bits & mask_) != mask_ || e.length < minimum_) {
            return false;
        }
        const std::u16string_view name(Text(e), e.length);
        size_t lo = 0;
        size_t hi = name.size();
        size_t first = 0;
        size_t last = pieces_.size();
        if (anchored_head_ && first < last) {
            const std::u16string& p = pieces_[first++];
            if (name.substr(0, p.size()) != p) {
                return false;
            }
            lo = p.size();
        }
        if (anchored_tail_ && first < last) {
            const std::u16string& p = pieces_[--last];
            // The tail piece must fit after the head piece, so the two never share units.
            if (hi - lo < p.size() || name.substr(hi - p.size()) != p) {
                return false;
            }
            hi -= p.size();
        }
        size_t at = lo;
        for (size_t k = first; k < last; ++k) {
            const std::u16string& p = pieces_[k];
            bool found = false;
            while (at + p.size() <= hi) {
                // The first unit is compared before the whole piece to skip most positions
                // cheaply.
                if (name[at] == p[0] && name.substr(at, p.size()) == p) {
                    found = true;
                    break;
                }
                ++at;
            }
            if (!found) {
                return false;
            }
            at += p.size();
        }
        return true;
    }

  private:
    std::vector<std::u16string> pieces_;
    NameQuery query_;
    NameBits mask_ = 0;
    uint32_t minimum_ = 0;
    bool anchored_head_ = false;
    bool anchored_tail_ = false;
};

// Matches names containing every nonempty term, in any order. Terms are lowercased here, the mask
// covers all of them, and the single index alternative asks for the union of their pairs.
class KeywordsResult : public NameWalker<KeywordsResult> {
  public:
    KeywordsResult(const LoadedDatabase& db, const std::vector<std::u16string>& terms)
        : NameWalker(db) {
        std::u16string all;
        uint64_t pairs = 0;
        for (const std::u16string& t : terms) {
            terms_.push_back(Lower(t));
            all += terms_.back();
            pairs |= PairMask(terms_.back());
        }
        mask_ = PatternBits(all);
        query_ = NameQuery{pairs, mask_};
    }
    bool IndexPass(const SearchIndex& index, int32_t n) const {
        return index.MayContain(n, query_);
    }
    std::span<const NameQuery> SliceQueries() const { return {&query_, 1}; }
    bool Test(const NameEntry& e, Verdict&) const {
        if ((e.bits & mask_) != mask_) {
            return false;
        }
        const char16_t* t = Text(e);
        for (const std::u16string& k : terms_) {
            if (k.empty()) {
                continue;  // an empty term is contained in every name
            }
            if (!ContainsUnits(std::u16string_view(t, e.length), k)) {
                return false;
            }
        }
        return true;
    }

  private:
    std::vector<std::u16string> terms_;
    NameBits mask_ = 0;
    NameQuery query_;
};

class LogicalResult : public NameWalker<LogicalResult> {
  public:
    LogicalResult(const LoadedDatabase& db,
                  const std::vector<std::u16string>& terms,
                  const std::vector<std::u16string>& path_terms,
                  const MatchContext& ctx)
        : NameWalker(db) {
        // Path terms are ANDed with the name terms, so both must hold.
        MatcherPtr names = BuildTermsMatcher(terms, ctx);
        if (path_terms.empty()) {
            tree_ = std::move(names);
        } else {
            auto both = std::make_unique<CAndMatcher>();
            both->Add(std::move(names));
            both->Add(BuildPathMatcher(path_terms, ctx));
            tree_ = std::move(both);
        }
        // Prepare runs before NameQueries and the CollectRecords probe.
        tree_->Prepare();
        has_queries_ = tree_->NameQueries(queries_);
        std::vector<int32_t> none;
        // A zero-length run only asks whether the matcher has a batch form; its answer fills
        // batch_.
        batch_ = tree_->CollectRecords(0, 0, false, none);
        name_free_ = batch_ && tree_->NameFree();
        record_free_ = tree_->RecordFree();
    }
    // Release frees the matcher tree; the destructor calls it, and a second call finds tree_ empty
    // and does nothing.
    ~LogicalResult() override { Release(); }
    void Release() override {
        if (tree_) {
            tree_->Release();
            tree_.reset();
        }
    }
    // Entries without records are rejected before the name is matched. A verdict of 0 fails the
    // entry; any other value is kept for RecordPasses.
    bool Test(const NameEntry& e, Verdict& v) const {
        if (e.count == 0) {
            return false;
        }
        const NameView view{Text(e), e.length, e.bits, e.is_folder != 0};
        v = tree_->MatchName(view);
        return v != 0;
    }
    std::span<const NameQuery> SliceQueries() const {
        return has_queries_ ? std::span<const NameQuery>(queries_) : std::span<const NameQuery>();
    }
    bool IndexPass(const SearchIndex& index, int32_t n) const {
        if (!has_queries_) {
            return true;
        }
        // Every alternative is checked, without a branch per alternative.
        const uint64_t pairs = index.pairs[static_cast<size_t>(n)];
        const uint32_t exact = index.exact[static_cast<size_t>(n)];
        bool any = false;
        for (const NameQuery& q : queries_) {
            any |= ((q.pairs & ~pairs) | (q.exact & ~exact)) == 0;
        }
        return any;
    }
    bool TestAfterIndex(const SearchIndex& index, int32_t n, Verdict& v) const {
        const NameEntry& e = EntryAt(n);
        if (e.count == 0) {
            return false;
        }
        const NameView view{Text(e), e.length, e.bits, e.is_folder != 0,
                            index.pairs[static_cast<size_t>(n)]};
        v = tree_->MatchName(view);
        return v != 0;
    }
    // A record verdict of 1 passes on its own, and 0 rejects. A negative one defers to the name,
    // which then must have given exactly 1.
    bool RecordPasses(int32_t r, Verdict name_verdict) const {
        const Verdict rv = tree_->MatchRecord(r);
        return rv == 1 || (rv < 0 && name_verdict == 1);
    }
    bool HasBatch() const { return batch_; }
    bool NameFree() const { return name_free_; }
    bool RecordFree() const { return record_free_; }
    bool CollectRecords(int32_t first,
                        int32_t count,
                        bool apply_hidden,
                        std::vector<int32_t>& out) const {
        return tree_->CollectRecords(first, count, apply_hidden, out);
    }

  private:
    MatcherPtr tree_;
    std::vector<NameQuery> queries_;
    bool has_queries_ = false;
    bool batch_ = false;
    bool name_free_ = false;
    bool record_free_ = false;
};

// Matches every record. Its units are record numbers, so Next simply counts from 0 to RecordCount
// - 1.
class AllResult : public IKavoFindResult {
  public:
    explicit AllResult(const LoadedDatabase& db) : count_(db.RecordCount()) {}
    bool Next() override {
        if (next_ >= count_) {
            return false;
        }
        current_ = next_++;
        return true;
    }
    int32_t Current() const override { return current_; }
    int32_t UnitCount() const override { return count_; }
    void CollectUnits(int32_t begin,
                      int32_t end,
                      const CandidateFilter& filter,
                      std::vector<int32_t>& out) const override {
        for (int32_t r = begin; r < end; ++r) {
            if (filter.Keep(r)) {
                out.push_back(r);
            }
        }
    }

    void CollectAmong(std::span<const int32_t> records,
                      const CandidateFilter& filter,
                      std::vector<int32_t>& out) const override {
        for (const int32_t r : records) {
            // Records at or beyond the record count are dropped.
            if (r < count_ && filter.Keep(r)) {
                out.push_back(r);
            }
        }
    }

  private:
    int32_t count_;
    int32_t next_ = 0;
    int32_t current_ = -1;
};

// Matches nothing; every call returns at once.
class EmptyResult : public IKavoFindResult {
  public:
    bool Next() override { return false; }
    int32_t Current() const override { return -1; }
    int32_t UnitCount() const override { return 0; }
    void CollectUnits(int32_t,
                      int32_t,
                      const CandidateFilter&,
                      std::vector<int32_t>&) const override {}
    void CollectAmong(std::span<const int32_t>,
                      const CandidateFilter&,
                      std::vector<int32_t>&) const override {}
};

bool NeedsGeneralWalker(const std::u16string& t) {
    return (!t.empty() && t[0] == u'@') || t.find_first_of(u"*|/\\<") != std::u16string::npos;
}

}  // namespace

// Several terms, or more than one path term, go to the keyword or logical walker. A single name is
// lowercased and sorted by where its stars are. Examples: "abc" plain, "ab*" head "ab", "*.txt"
// tail ".txt", "a*b" and "*a*" wildcard, "*" all records, "x" single character.
WalkerChoice ChooseWalker(const ParsedQuery& q) {
    WalkerChoice w;
    // Any path term, or any term that NeedsGeneralWalker, makes the whole query logical.
    if (!q.terms.empty() || q.pathTerms.size() > 1) {
        bool general = !q.pathTerms.empty();
        for (const std::u16string& t : q.terms) {
            general = general || NeedsGeneralWalker(t);
        }
        w.kind = general ? WalkerKind::kLogical : WalkerKind::kKeywords;
        return w;
    }
    std::u16string s = Lower(q.simpleName);
    enum { kPlain, kHead, kTail, kGeneral } shape = kPlain;
    const size_t c = s.find(u'*');
    if (c == std::u16string::npos) {
        shape = kPlain;
    } else if (c == s.size() - 1) {
        s.pop_back();
        shape = kHead;
    } else {
        // Runs of stars collapse to one, so "a**b" is handled as "a*b".
        std::u16string reduced;
        for (const char16_t ch : s) {
            if (!(ch == u'*' && !reduced.empty() && reduced.back() == u'*')) {
                reduced += ch;
            }
        }
        s = std::move(reduced);
        if (c == 0) {
            // A pattern of stars alone leaves empty text, which selects every record.
            if (s == u"*") {
                s.clear();
                shape = kPlain;
            } else if (s.find(u'*', 1) != std::u16string::npos) {
                shape = kGeneral;
            } else {
                s.erase(0, 1);
                shape = kTail;
            }
        } else {
            // After collapsing, a single star at the end is still a head: "ab**" becomes head
            // "ab".
            const size_t first = s.find(u'*');
            if (first == s.size() - 1) {
                s.pop_back();
                shape = kHead;
            } else {
                shape = kGeneral;
            }
        }
    }
    w.text = s;
    if (s.empty()) {
        w.kind = WalkerKind::kAll;
    } else if (shape == kHead || shape == kTail) {
        w.kind = WalkerKind::kHeadTail;
        w.head = shape == kHead;
    } else if (shape == kGeneral) {
        w.kind = WalkerKind::kWildcard;
    } else {
        // One unit selects the single-character walker; longer text uses NameBitsResult.
        w.kind = s.size() == 1 ? WalkerKind::kSingleChar : WalkerKind::kNameBits;
    }
    return w;
}

// Builds the walker for q. Every walker except EmptyResult keeps a reference to *ctx.db.
// KeywordsResult and LogicalResult receive q.terms as given; KeywordsResult lowercases them
// itself.
FindResultPtr ChooseFindResult(const ParsedQuery& q, const MatchContext& ctx) {
    const LoadedDatabase& db = *ctx.db;
    const WalkerChoice w = ChooseWalker(q);
    switch (w.kind) {
        case WalkerKind::kAll:
            return std::make_unique<AllResult>(db);
        case WalkerKind::kEmpty:
            return std::make_unique<EmptyResult>();
        case WalkerKind::kSingleChar:
            return std::make_unique<SingleCharResult>(db, w.text[0]);
        case WalkerKind::kNameBits:
            return std::make_unique<NameBitsResult>(db, w.text);
        case WalkerKind::kHeadTail:
            return std::make_unique<HeadTailNameBitsResult>(db, w.text, w.head);
        case WalkerKind::kWildcard:
            return std::make_unique<WildcardResult>(db, w.text);
        case WalkerKind::kKeywords:
            return std::make_unique<KeywordsResult>(db, q.terms);
        case WalkerKind::kLogical:
            return std::make_unique<LogicalResult>(db, q.terms, q.pathTerms, ctx);
    }
    // Reached only for a kind value outside the enumerators.
    return std::make_unique<EmptyResult>();
}

// A result with no records.
FindResultPtr MakeEmptyResult() {
    return std::make_unique<EmptyResult>();
}

}  // namespace kavo

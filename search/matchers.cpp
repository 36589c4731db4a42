/*
 * Implements the query conditions and builds a condition tree from query terms. Name matchers
 * reject a name by cheap checks (bit mask, length, pair mask) before comparing text, and record
 * matchers test a record's size, time, duplicate count, digest key, hidden mark, drive or folder.
 * And and Or nodes combine their children's verdicts of 0, 1 and -1: a 0 decides an And, and a 1
 * decides an Or. Prepare must run before matching, since it lowers the text, computes the masks
 * and sets how many children a node looks at. BuildTermsMatcher walks the terms recursively,
 * bounding both the nesting depth and the named-search expansions.
 */
#include "search/matchers.h"

#include <algorithm>

#include "base/case_map.h"
#include "base/contains_units.h"
#include "base/text.h"
#include "search/query.h"
#include "search/search_index.h"
#include "search/wildcard.h"

namespace kavo {

namespace {

bool Contains(const NameView& n, std::u16string_view text) {
    return ContainsUnits(std::u16string_view(n.text, n.length), text);
}

bool BeginsWith(const NameView& n, std::u16string_view text) {
    return std::u16string_view(n.text, n.length).substr(0, text.size()) == text;
}

bool EndsWithText(const NameView& n, std::u16string_view text) {
    // Precondition: n.length is at least text.size(). Every caller checks the length first,
    // because otherwise the start offset would wrap below zero.
    return std::u16string_view(n.text + (n.length - text.size()), text.size()) == text;
}

// Every bit of the mask must be present in the name's bits: a mask of 0b0110 passes bits 0b0111
// and fails bits 0b0101.
bool MaskOk(const NameView& n, NameBits mask) {
    return (n.bits & mask) == mask;
}

bool PairsOk(const NameView& n, uint64_t mask) {
    return (n.pairs & mask) == mask;
}

}  // namespace

void CKeywordMatcher::Prepare() {
    // The text is lowered first, so the mask, length and pair mask describe exactly the text that
    // Contains compares.
    LowerInPlace(text_);
    mask_ = PatternBits(text_);
    length_ = static_cast<uint32_t>(text_.size());
    pair_mask_ = PairMask(text_);
}

Verdict CKeywordMatcher::MatchName(const NameView& n) const {
    // The checks run cheapest first, so the substring search runs only for names that pass all
    // three filters.
    return MaskOk(n, mask_) && n.length >= length_ && PairsOk(n, pair_mask_) && Contains(n, text_)
               ? 1
               : 0;
}

void CWildcardMatcher::Prepare() {
    LowerInPlace(pattern_);
    mask_ = PatternBits(pattern_);
    minimum_ = 0;
    pair_mask_ = 0;
    // minimum_ counts every non-star unit, because a '?' also needs one unit: "a?c*" gives 3.
    for (size_t i = 0; i < pattern_.size(); ++i) {
        const char16_t c = pattern_[i];
        minimum_ += c != u'*';
        // Pair bits come only from two adjacent literal units. A star or '?' beside a unit says
        // nothing about its neighbour, so "ab*cd" adds the pairs ab and cd but not bc.
        if (i > 0 && c != u'*' && c != u'?' && pattern_[i - 1] != u'*' && pattern_[i - 1] != u'?') {
            pair_mask_ |= PairBit(pattern_[i - 1], c);
        }
    }
}

Verdict CWildcardMatcher::MatchName(const NameView& n) const {
    if (!MaskOk(n, mask_) || n.length < minimum_ || !PairsOk(n, pair_mask_)) {
        return 0;
    }
    // The full wildcard comparison runs only for names that pass the mask, length and pair
    // filters.
    return WildcardMatch(std::u16string_view(n.text, n.length), pattern_) ? 1 : 0;
}

void CHeadMatcher::Prepare() {
    LowerInPlace(text_);
    mask_ = PatternBits(text_);
    length_ = static_cast<uint32_t>(text_.size());
    pair_mask_ = PairMask(text_);
}

Verdict CHeadMatcher::MatchName(const NameView& n) const {
    return MaskOk(n, mask_) && n.length >= length_ && PairsOk(n, pair_mask_) && BeginsWith(n, text_)
               ? 1
               : 0;
}

void CTailMatcher::Prepare() {
    LowerInPlace(text_);
    mask_ = PatternBits(text_);
    length_ = static_cast<uint32_t>(text_.size());
    pair_mask_ = PairMask(text_);
}

Verdict CTailMatcher::MatchName(const NameView& n) const {
    return MaskOk(n, mask_) && n.length >= length_ && PairsOk(n, pair_mask_) &&
                   EndsWithText(n, text_)
               ? 1
               : 0;
}

void CHeadTailMatcher::Prepare() {
    LowerInPlace(head_);
    LowerInPlace(tail_);
    // Both parts share one bit mask, and the pair mask is the union of each part's own pairs, so
    // no pair is taken across the place where the star stood.
    mask_ = PatternBits(head_ + tail_);
    // A name must hold the head and the tail without overlap: "ab*ba" needs at least 4 units, so
    // "aba" is rejected even though it begins with ab and ends with ba.
    total_ = static_cast<uint32_t>(head_.size() + tail_.size());
    pair_mask_ = PairMask(head_) | PairMask(tail_);
}

Verdict CHeadTailMatcher::MatchName(const NameView& n) const {
    return MaskOk(n, mask_) && n.length >= total_ && PairsOk(n, pair_mask_) &&
                   BeginsWith(n, head_) && EndsWithText(n, tail_)
               ? 1
               : 0;
}

// Each simple name matcher gives exactly one alternative, holding the pair mask and bit mask that
// a matching name must carry; true means the condition can filter name entries.
bool CKeywordMatcher::NameQueries(std::vector<NameQuery>& alts) const {
    alts.assign(1, NameQuery{pair_mask_, mask_});
    return true;
}

bool CWildcardMatcher::NameQueries(std::vector<NameQuery>& alts) const {
    alts.assign(1, NameQuery{pair_mask_, mask_});
    return true;
}

bool CHeadMatcher::NameQueries(std::vector<NameQuery>& alts) const {
    alts.assign(1, NameQuery{pair_mask_, mask_});
    return true;
}

bool CTailMatcher::NameQueries(std::vector<NameQuery>& alts) const {
    alts.assign(1, NameQuery{pair_mask_, mask_});
    return true;
}

bool CHeadTailMatcher::NameQueries(std::vector<NameQuery>& alts) const {
    alts.assign(1, NameQuery{pair_mask_, mask_});
    return true;
}

// Positive codes are bytes, and negative codes count KiB, so -3 gives 3072. A code of 0 on a
// folder uses the folder's total, and a negative total reads as 0.
uint64_t RecordSizeBytes(const LoadedDatabase& db, int32_t r) {
    const SizeCode s = db.Size(r);
    if (s > 0) {
        return static_cast<uint64_t>(s);
    }
    if (s < 0) {
        return static_cast<uint64_t>(-static_cast<int64_t>(s)) * 1024;
    }
    if (db.IsFolder(r)) {
        const int64_t total = db.FolderSize(r);
        return total < 0 ? 0 : static_cast<uint64_t>(total);
    }
    return 0;
}

bool IsAncestor(const LoadedDatabase& db, int32_t folder, int32_t r) {
    // The loader rejects parent cycles; the bound only keeps a damaged chain finite.
    int32_t p = db.Parent(r);
    // A chain longer than 65536 steps is reported as no ancestor.
    for (int steps = 0; p >= 0 && steps < 65536; ++steps) {
        if (p == folder) {
            return true;
        }
        p = db.Parent(p);
    }
    return false;
}

Verdict FileSizeMatcher::MatchRecord(int32_t r) const {
    const uint64_t size = RecordSizeBytes(*ctx_.db, r);
    // Both bounds are inclusive.
    return lower_ <= size && size <= upper_ ? 1 : 0;
}

namespace {

// Appends the records of [first, first + count) that `pass` accepts, without a branch per
// record on the (unpredictable) verdict: every record is written to a small buffer and the
// write position moves on only for the kept ones.
template <typename Pass>
void AppendPassing(const LoadedDatabase& db,
                   int32_t first,
                   int32_t count,
                   bool apply_hidden,
                   std::vector<int32_t>& out,
                   Pass pass) {
    // The buffer holds one chunk of 2048 int32 values (8 KiB on the stack) at a time.
    constexpr int32_t kChunk = 2048;
    int32_t buffer[kChunk];
    const int32_t stop = first + count;
    for (int32_t from = first; from < stop; from += kChunk) {
        const int32_t to = std::min(stop, from + kChunk);
        size_t k = 0;
        if (apply_hidden) {
            for (int32_t r = from; r < to; ++r) {
                buffer[k] = r;
                // r is always written, and k moves on only when the record is kept, so a rejected
                // r is overwritten by the next record. The bitwise & of the two 0/1 values avoids
                // a branch.
                k += static_cast<size_t>(pass(r)) & static_cast<size_t>(db.HiddenMark(r) == 0);
            }
        } else {
            for (int32_t r = from; r < to; ++r) {
                buffer[k] = r;
                k += static_cast<size_t>(pass(r));
            }
        }
        // Only the first k entries of the buffer are the kept records.
        out.insert(out.end(), buffer, buffer + k);
    }
}

}  // namespace

bool FileSizeMatcher::CollectRecords(int32_t first,
                                     int32_t count,
                                     bool apply_hidden,
                                     std::vector<int32_t>& out) const {
    // An inverted or empty range keeps no record.
    if (lower_ > upper_ || count <= 0) {
        return true;
    }
    const LoadedDatabase& db = *ctx_.db;
    const SizeCode* sizes = db.Sizes().data();
    const uint64_t lower = lower_;
    // span lets one unsigned compare test lower <= size <= upper. With lower 100 and upper 200,
    // size 150 gives 50 <= 100, while size 50 wraps to a huge value and fails.
    const uint64_t span = upper_ - lower_;
    // Bytes of a size code: positive codes are bytes, negative ones KiB.
    auto bytes = [](SizeCode c) {
        // Shifting by 10 multiplies KiB by 1024, giving the same bytes as RecordSizeBytes.
        return c >= 0 ? static_cast<uint64_t>(c)
                      : static_cast<uint64_t>(-static_cast<int64_t>(c)) << 10;
    };
    // Folders (records below FolderRecordCount) with a code of 0 count their total.
    const int32_t folder_end = std::clamp(db.FolderRecordCount(), first, first + count);
    if (folder_end > first) {
        const int64_t* totals = db.FolderSizes().data();
        AppendPassing(db, first, folder_end - first, apply_hidden, out, [&](int32_t r) {
            const SizeCode c = sizes[r];
            const uint64_t size =
                c != 0 ? bytes(c) : static_cast<uint64_t>(std::max<int64_t>(totals[r], 0));
            return size - lower <= span;
        });
    }
    // For the records after the folders, a code of 0 gives a size of 0.
    AppendPassing(db, folder_end, first + count - folder_end, apply_hidden, out,
                  [&](int32_t r) { return bytes(sizes[r]) - lower <= span; });
    return true;
}

bool DateMatcher::CollectRecords(int32_t first,
                                 int32_t count,
                                 bool apply_hidden,
                                 std::vector<int32_t>& out) const {
    const LoadedDatabase& db = *ctx_.db;
    const PackedTime* times = db.Times().data();
    AppendPassing(db, first, count, apply_hidden, out, [&](int32_t r) {
        const uint32_t t = times[r];
        // The bitwise & evaluates both comparisons without a branch. The range includes lower_ and
        // excludes upper_limit_.
        return (lower_ <= t) & (t < upper_limit_);
    });
    return true;
}

Verdict DateMatcher::MatchRecord(int32_t r) const {
    const uint32_t t = ctx_.db->Time(r);
    return lower_ <= t && t < upper_limit_ ? 1 : 0;
}

Verdict DupMatcher::MatchRecord(int32_t r) const {
    // Without a digest every record counts 0 duplicates, so only a range that includes 0 keeps
    // records.
    const int32_t count = ctx_.digest ? ctx_.digest->DuplicateCount(r) : 0;
    return lower_ <= count && count <= upper_ ? 1 : 0;
}

void HashMatcher::Prepare() {
    value_ = ParseHexValue(text_);
}

Verdict HashMatcher::MatchRecord(int32_t r) const {
    const uint32_t key = ctx_.digest ? ctx_.digest->DigestKey(r) : 0;
    // A parsed value of 0 matches no record.
    return value_ != 0 && value_ == key ? 1 : 0;
}

Verdict HiddenMatcher::MatchRecord(int32_t r) const {
    return ctx_.db->HiddenMark(r) == kHiddenByUser ? 1 : 0;
}

void OnlineMatcher::Prepare() {
    // The drive mask is read once here, with bit i for drive index i. Without a logical_drives
    // callback every drive reads as absent.
    const uint32_t drives = ctx_.logical_drives ? ctx_.logical_drives() : 0;
    for (size_t i = 0; i < present_.size(); ++i) {
        present_[i] = (drives >> i) & 1;
    }
}

Verdict OnlineMatcher::MatchRecord(int32_t r) const {
    const uint8_t d = ctx_.db->DriveIndex(r);
    // A drive index beyond the table reads as absent.
    const bool present = d < present_.size() && present_[d];
    return present == wanted_ ? 1 : 0;
}

void RootDirMatcher::Prepare() {
    folder_ = -1;
    // Only a path whose second unit is a colon is looked up. Otherwise folder_ stays -1, and
    // MatchRecord rejects every record.
    if (path_.size() >= 2 && path_[1] == u':') {
        folder_ = ctx_.db->RecordOfPath(Lower(path_));
    }
    if (folder_ >= 0) {
        root_ = ctx_.db->RootOfRecord(folder_);
        // When the path is a drive root, every record on that drive matches without a walk up the
        // parents.
        is_drive_root_ = folder_ == root_;
        drive_ = ctx_.db->DriveIndex(root_);
    }
}

Verdict RootDirMatcher::MatchRecord(int32_t r) const {
    // The drive compare is cheap and runs before the parent walk.
    if (folder_ < 0 || ctx_.db->DriveIndex(r) != drive_) {
        return 0;
    }
    return is_drive_root_ || IsAncestor(*ctx_.db, folder_, r) ? 1 : 0;
}

Verdict PartialDirMatcher::MatchRecord(int32_t r) const {
    const int32_t parent = ctx_.db->Parent(r);
    if (parent < 0) {
        return 0;
    }
    // A record without a parent never matches. The fragment is searched in the parent's lower-case
    // path, not in the record's own path.
    return ctx_.db->LowerPathOfRecord(parent).find(text_) != std::u16string::npos ? 1 : 0;
}

// The child is reset after its Release, so a second call does nothing.
void CNotMatcher::Release() {
    if (child_) {
        child_->Release();
        child_.reset();
    }
}

// BuildPathMatcher calls this only when Size() is 1. It leaves an empty pointer in children_.
MatcherPtr CAndMatcher::TakeOnly() {
    return std::move(children_.front());
}

void CAndMatcher::Prepare() {
    // active_ bounds every loop over the children, so matching sees only the children present at
    // Prepare; Release sets it back to 0.
    active_ = children_.size();
    for (auto& c : children_) {
        c->Prepare();
    }
}

void CAndMatcher::Release() {
    for (auto& c : children_) {
        c->Release();
    }
    children_.clear();
    active_ = 0;
}

// Any 0 rejects at once. Otherwise the result is 1 if some child said 1 and -1 if every child said
// -1: children saying -1 and 1 give 1.
Verdict CAndMatcher::MatchRecord(int32_t r) const {
    Verdict result = -1;
    for (size_t i = 0; i < active_; ++i) {
        const Verdict v = children_[i]->MatchRecord(r);
        if (v == 0) {
            return 0;
        }
        if (v == 1) {
            result = 1;
        }
    }
    return result;
}

bool CAndMatcher::RecordFree() const {
    // No children: -1 for every record.
    for (size_t i = 0; i < active_; ++i) {
        if (!children_[i]->RecordFree()) {
            return false;
        }
    }
    return true;
}

Verdict CAndMatcher::MatchName(const NameView& n) const {
    Verdict result = -1;
    for (size_t i = 0; i < active_; ++i) {
        const Verdict v = children_[i]->MatchName(n);
        if (v == 0) {
            return 0;
        }
        if (v == 1) {
            result = 1;
        }
    }
    return result;
}

bool CAndMatcher::NameQueries(std::vector<NameQuery>& alts) const {
    // Every child must say non-zero: the conditions of all children hold together.
    bool any = false;
    std::vector<NameQuery> child;
    for (size_t i = 0; i < active_; ++i) {
        if (!children_[i]->NameQueries(child)) {
            continue;
        }
        if (!any) {
            alts = child;
            any = true;
            continue;
        }
        if (alts.size() * child.size() > kMaxNameQueries) {
            continue;  // dropping a condition only loosens the filter
        }
        // The alternatives multiply as a cross product: 2 alternatives and 3 from a child give 6,
        // each the Both of one pair.
        std::vector<NameQuery> both;
        for (const NameQuery& a : alts) {
            for (const NameQuery& c : child) {
                both.push_back(a.Both(c));
            }
        }
        alts.swap(both);
    }
    // false when no child gave a name condition, so the And imposes none on name entries.
    return any;
}

bool COrMatcher::NameQueries(std::vector<NameQuery>& alts) const {
    // Some child must say non-zero: any one child's condition.
    alts.clear();
    std::vector<NameQuery> child;
    for (size_t i = 0; i < active_; ++i) {
        // A child without a name condition could accept any name, so the whole Or gives none.
        if (!children_[i]->NameQueries(child)) {
            return false;
        }
        alts.insert(alts.end(), child.begin(), child.end());
        if (alts.size() > kMaxNameQueries) {
            return false;
        }
    }
    // An Or without children gives false.
    return active_ > 0;
}

MatcherPtr COrMatcher::TakeOnly() {
    return std::move(children_.front());
}

void COrMatcher::Prepare() {
    active_ = children_.size();
    for (auto& c : children_) {
        c->Prepare();
    }
    // tail_last_ holds each child's last tail unit only when every child is a tail matcher with
    // non-empty text: "*.c|*.h" gives 'c' and 'h'. Any other child clears it, and MatchName then
    // takes the general loop.
    tail_last_.clear();
    for (const auto& c : children_) {
        const std::u16string* tail = c->TailText();
        if (tail == nullptr || tail->empty()) {
            tail_last_.clear();
            break;
        }
        tail_last_.push_back(tail->back());
    }
}

void COrMatcher::Release() {
    for (auto& c : children_) {
        c->Release();
    }
    tail_last_.clear();
    children_.clear();
    active_ = 0;
}

Verdict COrMatcher::MatchRecord(int32_t r) const {
    Verdict result = 0;
    for (size_t i = 0; i < active_; ++i) {
        const Verdict v = children_[i]->MatchRecord(r);
        if (v == 1) {
            return 1;
        }
        if (v < 0) {
            result = -1;
        }
    }
    return result;
}

bool COrMatcher::RecordFree() const {
    // No children: 0 for every record.
    if (active_ == 0) {
        return false;
    }
    for (size_t i = 0; i < active_; ++i) {
        if (!children_[i]->RecordFree()) {
            return false;
        }
    }
    return true;
}

Verdict COrMatcher::MatchName(const NameView& n) const {
    if (!tail_last_.empty()) {
        // Tails only: each says 0 or 1, and only one that ends with the name's last unit can
        // say 1.
        if (n.length == 0) {
            return 0;
        }
        // A name ending in 'h' then runs only the children whose tail ends in 'h'.
        const char16_t last = n.text[n.length - 1];
        for (size_t i = 0; i < tail_last_.size(); ++i) {
            if (tail_last_[i] == last && children_[i]->MatchName(n) == 1) {
                return 1;
            }
        }
        return 0;
    }
    // A 1 from any child accepts at once. Otherwise the result is -1 if some child said -1, and 0
    // if none did.
    Verdict result = 0;
    for (size_t i = 0; i < active_; ++i) {
        const Verdict v = children_[i]->MatchName(n);
        if (v == 1) {
            return 1;
        }
        if (v < 0) {
            result = -1;
        }
    }
    return result;
}

namespace {

// Without a star the term is a substring. One star gives a tail at the front, a head at the end,
// or a head and tail in the middle; "*.txt" gives the tail ".txt". Two or more stars, as in
// "a*b*c", take the general wildcard matcher.
MatcherPtr NamePattern(const std::u16string& term) {
    size_t stars = 0;
    for (const char16_t c : term) {
        stars += c == u'*';
    }
    if (stars == 0) {
        return std::make_unique<CKeywordMatcher>(term);
    }
    if (stars == 1) {
        const size_t at = term.find(u'*');
        if (at == 0) {
            return std::make_unique<CTailMatcher>(term.substr(1));
        }
        if (at == term.size() - 1) {
            return std::make_unique<CHeadMatcher>(term.substr(0, at));
        }
        return std::make_unique<CHeadTailMatcher>(term.substr(0, at), term.substr(at + 1));
    }
    return std::make_unique<CWildcardMatcher>(term);
}

// A grouped text (the inside of <...>, or a named search with spaces) as one condition.
MatcherPtr GroupMatcher(std::u16string_view inside, const MatchContext& ctx, int depth) {
    std::vector<std::u16string> terms;
    std::vector<std::u16string> paths;
    GroupTokens(inside, terms, paths);
    MatcherPtr names = BuildTermsMatcher(terms, ctx, depth);
    // The group's path terms form their own matcher, which is and-ed with the name terms.
    if (paths.empty()) {
        return names;
    }
    auto both = std::make_unique<CAndMatcher>();
    both->Add(std::move(names));
    both->Add(BuildPathMatcher(paths, ctx));
    return both;
}

}  // namespace

MatcherPtr BuildTermsMatcher(const std::vector<std::u16string>& terms,
                             const MatchContext& ctx,
                             int depth) {
    // Depth 0 is the entry call. It resets the expansion count and the bound flag, builds from
    // depth 1, and replaces the whole tree by a NothingMatcher when a bound was crossed anywhere
    // in it, so an over-deep query keeps no record.
    if (depth == 0) {
        ctx.named_expansions = 0;
        ctx.beyond_bounds = false;
        MatcherPtr tree = BuildTermsMatcher(terms, ctx, 1);
        if (ctx.beyond_bounds) {
            return std::make_unique<NothingMatcher>();
        }
        return tree;
    }
    if (terms.empty()) {
        return std::make_unique<NullMatcher>();
    }
    if (terms.size() == 1) {
        return BuildTermMatcher(terms[0], ctx, depth);
    }
    auto all = std::make_unique<CAndMatcher>();
    for (size_t i = 0; i < terms.size(); ++i) {
        // A '!' followed by a '<' term negates that group as one unit, and ++i consumes the group
        // together with the '!'.
        if (terms[i] == u"!" && i + 1 < terms.size() && !terms[i + 1].empty() &&
            terms[i + 1][0] == u'<') {
            if (depth >= kMaxQueryNesting) {
                ctx.beyond_bounds = true;
                return std::make_unique<NothingMatcher>();
            }
            all->Add(std::make_unique<CNotMatcher>(BuildTermMatcher(terms[i + 1], ctx, depth + 1)));
            ++i;
        } else {
            all->Add(BuildTermMatcher(terms[i], ctx, depth));
        }
    }
    return all;
}

MatcherPtr BuildTermMatcher(const std::u16string& term, const MatchContext& ctx, int depth) {
    if (term.empty()) {
        return std::make_unique<CKeywordMatcher>(term);
    }
    // These terms open a deeper level: "!<", "<", and "@name" without '|' when named searches are
    // available.
    const bool nests = (term.size() >= 2 && term[0] == u'!' && term[1] == u'<') ||
                       term[0] == u'<' ||
                       (term[0] == u'@' && term.size() > 1 && ctx.named_search &&
                        term.find(u'|') == std::u16string::npos);
    if (nests && (depth >= kMaxQueryNesting ||
                  (term[0] == u'@' && ctx.named_expansions >= kMaxNamedExpansions))) {
        ctx.beyond_bounds = true;
        return std::make_unique<NothingMatcher>();
    }
    if (term.size() >= 2 && term[0] == u'!' && term[1] == u'<') {
        return std::make_unique<CNotMatcher>(BuildTermMatcher(term.substr(1), ctx, depth + 1));
    }
    if (term[0] == u'<') {
        std::u16string_view inside = std::u16string_view(term).substr(1);
        // A missing closing '>' is accepted.
        if (!inside.empty() && inside.back() == u'>') {
            inside.remove_suffix(1);
        }
        return GroupMatcher(inside, ctx, depth + 1);
    }
    if (term.find(u'|') != std::u16string::npos) {
        std::vector<std::u16string> pieces;
        for (std::u16string& p : Split(term, u'|')) {
            // Empty pieces, as in "a||b" or a trailing '|', are dropped, and a single remaining
            // piece is built on its own without an Or.
            if (!p.empty()) {
                pieces.push_back(std::move(p));
            }
        }
        if (pieces.size() == 1) {
            return BuildTermMatcher(pieces[0], ctx, depth);
        }
        auto any = std::make_unique<COrMatcher>();
        for (const std::u16string& p : pieces) {
            any->Add(BuildTermMatcher(p, ctx, depth));
        }
        return any;
    }
    if (term[0] == u'@' && term.size() > 1 && ctx.named_search) {
        ++ctx.named_expansions;
        const std::u16string text = ctx.named_search(term.substr(1));
        // An empty expansion falls through, and the term is then matched as a name pattern with
        // its '@' included. Expanded text holding a space is grouped like <...>.
        if (!text.empty()) {
            if (text.find(u' ') != std::u16string::npos) {
                return GroupMatcher(text, ctx, depth + 1);
            }
            return BuildTermMatcher(text, ctx, depth + 1);
        }
    }
    if (term[0] == u'/') {
        std::u16string value;
        switch (ClassifySwitch(term, value)) {
            case SwitchKind::kFiles:
                return std::make_unique<CFileMatcher>();
            case SwitchKind::kFolders:
                return std::make_unique<CFolderMatcher>();
            case SwitchKind::kSize: {
                const SizeRange r = ParseSizeRange(value);
                return std::make_unique<FileSizeMatcher>(ctx, r.lower, r.upper);
            }
            case SwitchKind::kDate: {
                const DateRange r = ParseDateRange(value);
                return std::make_unique<DateMatcher>(ctx, r.lower, r.upper, r.upperLimit);
            }
            case SwitchKind::kDup: {
                const DupRange r = ParseDupRange(value);
                return std::make_unique<DupMatcher>(ctx, r.lower, r.upper);
            }
            case SwitchKind::kHash:
                return std::make_unique<HashMatcher>(ctx, value);
            case SwitchKind::kHidden:
                return std::make_unique<HiddenMatcher>(ctx);
            case SwitchKind::kOnline:
                return std::make_unique<OnlineMatcher>(ctx, true);
            case SwitchKind::kOffline:
                return std::make_unique<OnlineMatcher>(ctx, false);
            // A '/' term that is not a known switch falls through to a name pattern.
            case SwitchKind::kNone:
                break;
        }
    }
    return NamePattern(term);
}

MatcherPtr BuildPathMatcher(const std::vector<std::u16string>& path_terms,
                            const MatchContext& ctx) {
    auto drives = std::make_unique<COrMatcher>();
    auto fragments = std::make_unique<CAndMatcher>();
    for (const std::u16string& t : path_terms) {
        // Terms whose second unit is a colon are folder paths, any one of which may hold (Or);
        // other terms are folder fragments, all of which must hold (And).
        if (t.size() >= 2 && t[1] == u':') {
            drives->Add(std::make_unique<RootDirMatcher>(ctx, t));
        } else {
            fragments->Add(std::make_unique<PartialDirMatcher>(ctx, FolderFragment(t)));
        }
    }
    MatcherPtr drive_part;
    MatcherPtr fragment_part;
    // A node with one child is unwrapped to that child.
    if (drives->Size() == 1) {
        drive_part = drives->TakeOnly();
    } else if (drives->Size() > 1) {
        drive_part = std::move(drives);
    }
    if (fragments->Size() == 1) {
        fragment_part = fragments->TakeOnly();
    } else if (fragments->Size() > 1) {
        fragment_part = std::move(fragments);
    }
    if (drive_part && fragment_part) {
        auto both = std::make_unique<CAndMatcher>();
        both->Add(std::move(drive_part));
        both->Add(std::move(fragment_part));
        return both;
    }
    if (drive_part) {
        return drive_part;
    }
    if (fragment_part) {
        return fragment_part;
    }
    // No path terms give a NullMatcher.
    return std::make_unique<NullMatcher>();
}

}  // namespace kavo

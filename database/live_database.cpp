/*
 * Keeps a database of records (keys, parents, names, times, sizes and hidden marks) current
 * between loads: an immutable loaded base plus a delta of changes, published as immutable
 * snapshots and now and then folded into a new base. LiveWriter applies each ChangeRecord to
 * node-based maps: records placed out of their base place, base records gone from their place, and
 * base records changed in place. MakeSnapshot lays these out as the sorted flat arrays that
 * LiveSnapshot searches, falling back to the base for anything the delta does not name.
 * LiveDatabase runs Apply under apply_lock_ and swaps the current snapshot under current_lock_. A
 * merge builds new arrays from one snapshot without blocking Apply, logs every later batch, then
 * replays that log on a fresh writer over the merged base and publishes the result. LoadRows,
 * ReloadAsFiles and BuildLoadedDatabase lay rows out as the frs, nrs and hid file bytes and load
 * them back.
 */
#include "database/live_database.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>

#include "base/case_map.h"
#include "database/database_files.h"
#include "database/db_format.h"

namespace kavo {

using namespace dbformat;

namespace {

// The bits of a key that name its drive (and volume).
constexpr uint64_t kDriveTagBits = 0x0000FFFF00000000ull;

// Elapsed milliseconds as a fraction, from the monotonic clock, so the build and swap times of a
// merge are not thrown off by a change of the wall clock.
double MillisecondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The name key of base name entry `e` into `out`.
void EntryKeyInto(const LoadedDatabase& db, int32_t e, std::u16string& out) {
    const NameEntry& ne = db.Entry(e);
    const char16_t* t = db.NameText() + ne.text;
    // The name key starts with the flag unit and the lower name, 1 + length units; the stored text
    // then holds a zero unit, so the capital positions begin at t + 2 + length. A flag plus "abc"
    // with one capital gives 4 units, then the marker and 1 position: 6 units in all.
    out.assign(t, 1u + ne.length);
    if (ne.upper_count > 0) {
        out.push_back(kUpperMarker);
        out.append(t + 2 + ne.length, ne.upper_count);
    }
}

// <0, 0, >0: the name key of base name entry `e` against `key`.
int CompareEntryKey(const LoadedDatabase& db, int32_t e, std::u16string_view key) {
    const NameEntry& ne = db.Entry(e);
    const char16_t* t = db.NameText() + ne.text;
    const size_t name_units = 1u + ne.length;
    // The key's length without building the key: the name units, plus the marker and the positions
    // when there are capitals.
    const size_t units = name_units + (ne.upper_count > 0 ? 1u + ne.upper_count : 0u);
    const size_t common = std::min(units, key.size());
    // Indices past the marker map straight onto t, because the zero unit sits at t[name_units]
    // where the marker would be and the positions follow it, so t[name_units + 1] is the first
    // position.
    for (size_t i = 0; i < common; ++i) {
        char16_t u;
        if (i < name_units) {
            u = t[i];
        } else if (i == name_units) {
            u = kUpperMarker;
        } else {
            u = t[i];  // the positions follow the zero unit at t[name_units]
        }
        if (u != key[i]) {
            return u < key[i] ? -1 : 1;
        }
    }
    // On a common prefix the shorter key sorts first, the same order as comparing the built
    // strings, which the writer's string keys in order_ also follow.
    return units < key.size() ? -1 : (units > key.size() ? 1 : 0);
}

// How many base name entries sort before `key` or equal it.
int32_t EntryPosition(const LoadedDatabase& db, std::u16string_view key) {
    // An upper bound over the entries, which must be sorted by name key: with entry keys A, B, B,
    // C and key B the search ends at 3, so a placed record named B falls after both B entries.
    int32_t lo = 0, hi = db.NameCount();
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (CompareEntryKey(db, mid, key) <= 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

}  // namespace

// --- LiveBase ----------------------------------------------------------------------------------

std::shared_ptr<const LiveBase> LiveBase::Make(std::shared_ptr<LoadedDatabase> db) {
    // The lazy indexes start empty; FolderKeys and ChildrenOf fill them on first use.
    auto b = std::make_shared<LiveBase>();
    b->db = std::move(db);
    return b;
}

const std::vector<std::pair<RecordKey, int32_t>>& LiveBase::FolderKeys() const {
    // Built once per base under call_once, so readers and the writer can ask for it from any
    // thread without more locking. Folder records are indices 0 to FolderRecordCount - 1. Sorting
    // the (key, index) pairs puts equal keys next to each other in rising index, so a lower_bound
    // on (key, -1) meets the lowest index first.
    std::call_once(keys_once_, [this] {
        const int32_t folders = db->FolderRecordCount();
        folder_keys_.reserve(static_cast<size_t>(folders));
        for (int32_t r = 0; r < folders; ++r) {
            folder_keys_.emplace_back(db->Key(r), r);
        }
        std::sort(folder_keys_.begin(), folder_keys_.end());
    });
    return folder_keys_;
}

std::span<const int32_t> LiveBase::ChildrenOf(int32_t f) const {
    // A counting layout built once: child_start_[f] to child_start_[f + 1] bound folder f's
    // children in children_. Each record with a parent adds one at its parent's index + 1, prefix
    // sums turn counts into starts, and a second pass drops records in, so children stay in rising
    // record index. For 2 folders and parents -1, 0, 0, 1 the counts [0, 2, 1] become starts [0,
    // 2, 3], giving children {1, 2} and {3}.
    std::call_once(children_once_, [this] {
        const int32_t folders = db->FolderRecordCount();
        const int32_t n = db->RecordCount();
        child_start_.assign(static_cast<size_t>(folders) + 1, 0);
        for (int32_t r = 0; r < n; ++r) {
            const int32_t p = db->Parent(r);
            if (p >= 0) {
                ++child_start_[static_cast<size_t>(p) + 1];
            }
        }
        for (size_t k = 0; k < static_cast<size_t>(folders); ++k) {
            child_start_[k + 1] += child_start_[k];
        }
        children_.resize(child_start_.back());
        std::vector<uint32_t> fill(child_start_.begin(), child_start_.end() - 1);
        for (int32_t r = 0; r < n; ++r) {
            const int32_t p = db->Parent(r);
            if (p >= 0) {
                children_[fill[static_cast<size_t>(p)]++] = r;
            }
        }
    });
    // Negative ids and ids at or past the folder count have no children.
    if (f < 0 || static_cast<size_t>(f) + 1 >= child_start_.size()) {
        return {};
    }
    const size_t at = static_cast<size_t>(f);
    return std::span<const int32_t>(children_).subspan(child_start_[at],
                                                       child_start_[at + 1] - child_start_[at]);
}

// Memory of the lazy indexes by capacity, so an index not yet built counts zero.
size_t LiveBase::Bytes() const {
    return folder_keys_.capacity() * sizeof(folder_keys_[0]) +
           child_start_.capacity() * sizeof(uint32_t) + children_.capacity() * sizeof(int32_t);
}

// --- LiveSnapshot ------------------------------------------------------------------------------

bool LiveSnapshot::IsGone(int32_t base) const {
    // gone_ is copied from the writer's set, so it is sorted and a binary search holds.
    return std::binary_search(gone_.begin(), gone_.end(), base);
}

const PlacedRecord* LiveSnapshot::FindPlaced(int32_t id) const {
    // placed_by_id_ is sorted by id, as it is made from the writer's id map; pairing the id with
    // INT32_MIN lands on its one pair, whose second is the index into placed_.
    auto it = std::lower_bound(placed_by_id_.begin(), placed_by_id_.end(),
                               std::pair<int32_t, int32_t>(id, INT32_MIN));
    if (it == placed_by_id_.end() || it->first != id) {
        return nullptr;
    }
    return &placed_[static_cast<size_t>(it->second)];
}

const BaseOverride* LiveSnapshot::FindOverride(int32_t base) const {
    // overrides_ is in rising base order, as copied from the writer's map.
    auto it = std::lower_bound(overrides_.begin(), overrides_.end(), base,
                               [](const BaseOverride& o, int32_t b) { return o.base < b; });
    return it != overrides_.end() && it->base == base ? &*it : nullptr;
}

bool LiveSnapshot::IsLive(int32_t id) const {
    // A base record the delta moved out of its place is both gone and placed, so the placed check
    // comes first and keeps it live. Ids from BaseCount up to id_limit_ are live only while
    // placed.
    if (id < 0 || id >= id_limit_) {
        return false;
    }
    if (FindPlaced(id)) {
        return true;
    }
    return id < BaseCount() && !IsGone(id);
}

bool LiveSnapshot::IsFolder(int32_t id) const {
    // The placed record, then the base; overrides are not consulted here.
    if (const PlacedRecord* p = FindPlaced(id)) {
        return p->is_folder != 0;
    }
    return id >= 0 && id < BaseCount() && Base().IsFolder(id);
}

int32_t LiveSnapshot::Parent(int32_t id) const {
    // A placed record first, then an override of a base record kept at its place, then the base
    // itself; -1 for an id the snapshot does not hold.
    if (const PlacedRecord* p = FindPlaced(id)) {
        return p->parent;
    }
    if (id < 0 || id >= BaseCount()) {
        return -1;
    }
    if (const BaseOverride* o = FindOverride(id)) {
        return o->parent;
    }
    return Base().Parent(id);
}

PackedTime LiveSnapshot::Time(int32_t id) const {
    if (const PlacedRecord* p = FindPlaced(id)) {
        return p->time;
    }
    // An id past the base that is not placed gives 0, as Size and Key do.
    if (id < 0 || id >= BaseCount()) {
        return 0;
    }
    if (const BaseOverride* o = FindOverride(id)) {
        return o->time;
    }
    return Base().Time(id);
}

SizeCode LiveSnapshot::Size(int32_t id) const {
    if (const PlacedRecord* p = FindPlaced(id)) {
        return p->size;
    }
    if (id < 0 || id >= BaseCount()) {
        return 0;
    }
    if (const BaseOverride* o = FindOverride(id)) {
        return o->size;
    }
    return Base().Size(id);
}

RecordKey LiveSnapshot::Key(int32_t id) const {
    if (const PlacedRecord* p = FindPlaced(id)) {
        return p->key;
    }
    return id >= 0 && id < BaseCount() ? Base().Key(id) : 0;
}

uint8_t LiveSnapshot::HiddenMark(int32_t id) const {
    // For base ids the base's mark wins even when the record is placed: a base record placed by a
    // rename carries no mark of its own. Only records the delta added read their own mark, which
    // ApplyOne copies from the parent at creation.
    if (id >= 0 && id < BaseCount()) {
        return Base().HiddenMark(id);
    }
    const PlacedRecord* p = FindPlaced(id);
    return p ? p->hidden : 0;
}

std::u16string_view LiveSnapshot::LowerName(int32_t id) const {
    if (const PlacedRecord* p = FindPlaced(id)) {
        return PlacedLowerName(*p);
    }
    return id >= 0 && id < BaseCount() ? Base().LowerNameOfRecord(id) : std::u16string_view();
}

std::u16string LiveSnapshot::Name(int32_t id) const {
    if (const PlacedRecord* p = FindPlaced(id)) {
        const std::u16string_view key = PlacedKey(*p);
        // In a placed key the lower name fills units 1 to length and the marker sits at 1 +
        // length, so the capital positions start at 2 + length; without capitals there is nothing
        // to restore.
        const std::u16string_view positions =
            p->upper_count > 0 ? key.substr(2u + p->length) : std::u16string_view();
        return RestoreCapitals(PlacedLowerName(*p), positions);
    }
    return id >= 0 && id < BaseCount() ? Base().NameOfRecord(id) : std::u16string();
}

std::u16string LiveSnapshot::NameKey(int32_t id) const {
    if (const PlacedRecord* p = FindPlaced(id)) {
        return std::u16string(PlacedKey(*p));
    }
    // A placed record keeps its whole name key as text; a base record's is rebuilt from its entry,
    // and an unknown id gives an empty key.
    std::u16string key;
    if (id >= 0 && id < BaseCount()) {
        EntryKeyInto(Base(), Base().NameEntryOf(id), key);
    }
    return key;
}

namespace {

// Builds a path as LoadedDatabase does: parts from the record up, within kPathBufferUnits - 1
// units; a part that does not fit ends the walk (`cut`).
template <typename NameFn>
std::u16string BuildLivePath(const LiveSnapshot& s,
                             int32_t id,
                             bool folder_slash,
                             NameFn&& name_of,
                             bool* cut) {
    // One unit less than the buffer, as LoadedDatabase builds paths, and one more held back for a
    // folder's trailing backslash.
    size_t room = kPathBufferUnits - 1;
    const bool slash = folder_slash && s.IsFolder(id);
    if (slash) {
        --room;
    }
    std::vector<std::u16string> parts;
    int32_t cur = id;
    size_t guard = 0;
    // The guard stops the walk after IdLimit + 1 steps, so a loop in the parents cannot hang it.
    while (cur >= 0 && guard++ <= static_cast<size_t>(s.IdLimit())) {
        std::u16string part = name_of(cur);
        // Each part after the record's own name also needs a backslash. A part that does not fit
        // ends the walk, so the path loses its upper folders rather than holding half a name.
        const size_t need = part.size() + (parts.empty() ? 0 : 1);
        if (need > room) {
            *cut = true;
            break;
        }
        room -= need;
        parts.push_back(std::move(part));
        cur = s.Parent(cur);
    }
    std::u16string path;
    // Parts were taken from the record up, so they are joined in reverse: "b.txt", "a", "C:" give
    // "C:\a\b.txt".
    for (size_t i = parts.size(); i > 0; --i) {
        path += parts[i - 1];
        if (i > 1) {
            path.push_back(u'\\');
        }
    }
    if (slash) {
        path.push_back(u'\\');
    }
    return path;
}

}  // namespace

std::u16string LiveSnapshot::PathOfRecord(int32_t id, bool folder_slash) const {
    // Records that are not live give an empty path; a path that lost its upper parts gets
    // kCutPathMark in front.
    if (!IsLive(id)) {
        return {};
    }
    bool cut = false;
    std::u16string path = BuildLivePath(
        *this, id, folder_slash, [this](int32_t r) { return Name(r); }, &cut);
    return cut ? std::u16string(kCutPathMark) + path : path;
}

std::u16string LiveSnapshot::LowerPathOfRecord(int32_t id) const {
    if (!IsLive(id)) {
        return {};
    }
    bool cut = false;
    // Lower names, and always a folder's trailing backslash.
    return BuildLivePath(
        *this, id, true, [this](int32_t r) { return std::u16string(LowerName(r)); }, &cut);
}

std::vector<int32_t> LiveSnapshot::IdsInNameOrder() const {
    std::vector<int32_t> ids;
    // Room for every live record, all of which the name-order walk visits.
    ids.reserve(static_cast<size_t>(live_count_));
    ForEachInNameOrder([&](int32_t id) { ids.push_back(id); });
    return ids;
}

// --- the writer ---------------------------------------------------------------------------------

// The writer's bookkeeping of one delta over one base: node-based maps that a change updates
// in logarithmic time, and from which each batch's snapshot is laid out flat.
class LiveWriter {
  public:
    // New records take ids from the base record count up, so a base index and an added id never
    // clash and an id keeps naming its record for the writer's life.
    explicit LiveWriter(std::shared_ptr<const LiveBase> base) : base_(std::move(base)) {
        next_id_ = db().RecordCount();
    }

    // `assigned` receives the key a create without one was given (0 otherwise).
    bool ApplyOne(const ChangeRecord& c, RecordKey* assigned = nullptr);
    std::shared_ptr<const LiveSnapshot> MakeSnapshot() const;
    // The numbers given to new keys, per drive tag: carried into the writer of a merged base
    // so that a key is never given twice while the program runs.
    const std::map<uint64_t, uint64_t>& GivenNumbers() const { return given_; }
    // The drive tags whose numbers were counted: their highest number in a base merged from
    // this writer's is among the given numbers (every added key is noted), so the writer of
    // that base need not count them again.
    const std::set<uint64_t>& CountedTags() const { return counted_; }
    void TakeGivenNumbers(const std::map<uint64_t, uint64_t>& given,
                          const std::set<uint64_t>& counted) {
        // The highest number per tag is kept from both sides, so NewKey on the merged base never
        // hands out a number the old writer gave, even one whose record was deleted before the
        // merge and so is missing from the new base.
        for (const auto& [tag, number] : given) {
            uint64_t& n = given_[tag];
            n = std::max(n, number);
        }
        counted_.insert(counted.begin(), counted.end());
    }
    // Placed records, gone base records and overrides; a base record moved out of its place counts
    // twice, once gone and once placed.
    size_t DeltaSize() const { return recs_.size() + gone_.size() + overrides_.size(); }
    int32_t BaseCount() const { return db().RecordCount(); }

  private:
    // A record laid out of base order: one the delta added, or a base record whose name key
    // changed.
    struct Rec {
        int32_t parent = -1;
        RecordKey key = 0;
        PackedTime time = 0;
        SizeCode size = 0;
        NameKeyInfo name;
        uint8_t is_folder = 0;
        uint8_t hidden = 0;
        // seq tells apart placed records with equal name keys, in the order they were placed; it
        // is the second half of their order_ key.
        uint64_t seq = 0;
        // How many base name entries sort at or before the name key, from EntryPosition;
        // MakeSnapshot merges the touched entries on it.
        int32_t entry_pos = 0;
        mutable int32_t snapshot_pos = 0;  // scratch of MakeSnapshot
    };
    using OrderKey = std::pair<std::u16string, uint64_t>;

    const LoadedDatabase& db() const { return *base_->db; }
    const Rec* FindRec(int32_t id) const {
        auto it = recs_.find(id);
        return it == recs_.end() ? nullptr : &it->second;
    }
    // A record not placed is read as a base index, so callers pass live ids.
    RecordKey KeyById(int32_t id) const {
        const Rec* r = FindRec(id);
        return r ? r->key : db().Key(id);
    }
    bool IsLive(int32_t id) const {
        // Placed records are live, and base records unless marked gone; added ids are live only
        // while placed.
        return recs_.count(id) != 0 || (id >= 0 && id < BaseCount() && gone_.count(id) == 0);
    }
    bool IsFolder(int32_t id) const {
        if (const Rec* r = FindRec(id)) {
            return r->is_folder != 0;
        }
        return id >= 0 && id < BaseCount() && db().IsFolder(id);
    }
    int32_t Parent(int32_t id) const {
        if (const Rec* r = FindRec(id)) {
            return r->parent;
        }
        if (auto it = overrides_.find(id); it != overrides_.end()) {
            return it->second.parent;
        }
        return id >= 0 && id < BaseCount() ? db().Parent(id) : -1;
    }
    uint8_t HiddenMark(int32_t id) const {
        // Base marks first, as in LiveSnapshot::HiddenMark.
        if (id >= 0 && id < BaseCount()) {
            return db().HiddenMark(id);
        }
        const Rec* r = FindRec(id);
        return r ? r->hidden : 0;
    }
    std::u16string KeyOf(int32_t id) const {
        // The placed key, or the base entry's key rebuilt; a non-placed id must be a base index.
        if (const Rec* r = FindRec(id)) {
            return r->name.key;
        }
        std::u16string k;
        EntryKeyInto(db(), db().NameEntryOf(id), k);
        return k;
    }
    // Whether a comes before b in name order (both live).
    bool Before(int32_t a, int32_t b) const {
        // Name key order, and among equal keys: two base records by index, a base record before
        // any placed one, placed ones in placement order, the same tie rule seq gives order_.
        const std::u16string ka = KeyOf(a), kb = KeyOf(b);
        if (ka != kb) {
            return ka < kb;
        }
        const Rec* ra = FindRec(a);
        const Rec* rb = FindRec(b);
        if (!ra && !rb) {
            return a < b;
        }
        if (!ra || !rb) {
            return !ra;  // the base record at its place first
        }
        return ra->seq < rb->seq;
    }
    int32_t First(int32_t a, int32_t b) const {
        // -1 stands for no candidate yet, so the other side wins.
        if (a < 0) {
            return b;
        }
        if (b < 0) {
            return a;
        }
        return Before(a, b) ? a : b;
    }

    // The first live record of `lower` name and folder flag that passes `ok`.
    template <typename Ok>
    int32_t FindByName(std::u16string_view lower, bool folder, Ok&& ok) const;
    int32_t FindByKeyName(RecordKey key, std::u16string_view lower, bool folder) const {
        // A record with this key and name anywhere, base or delta.
        return FindByName(lower, folder, [&](int32_t id) {
            const Rec* r = FindRec(id);
            return (r ? r->key : db().Key(id)) == key;
        });
    }
    int32_t FindChild(int32_t parent, std::u16string_view lower, bool folder) const {
        return FindByName(lower, folder, [&](int32_t id) { return Parent(id) == parent; });
    }
    int32_t FindFolderByKey(RecordKey key) const;
    int32_t ResolveParent(const ChangeParent& p) const;
    // The item of a change: by key and name, or by folder and name.
    int32_t FindItem(RecordKey key,
                     const ChangeParent& parent,
                     std::u16string_view name,
                     bool folder) const {
        // With a key the item is found anywhere by key and name; the parent is only used to find
        // an item that has no key.
        const std::u16string lower = Lower(name);
        if (key != 0) {
            return FindByKeyName(key, lower, folder);
        }
        const int32_t p = ResolveParent(parent);
        return p < 0 ? -1 : FindChild(p, lower, folder);
    }

    bool MoveRename(int32_t id, int32_t parent, NameKeyInfo name, SizeCode size, PackedTime time);
    void DeleteTree(int32_t id);
    void RemoveOne(int32_t id);
    void PlaceRec(int32_t id, Rec rec);
    // A key above every number of the drive of `parent_key` (its bits 32-47): in the base,
    // among the added records and among those given before.
    RecordKey NewKey(RecordKey parent_key);
    void NoteKey(RecordKey key);

    std::shared_ptr<const LiveBase> base_;
    std::map<int32_t, Rec> recs_;                     // placed records by id
    std::map<OrderKey, int32_t> order_;               // placed records in name order
    std::multimap<RecordKey, int32_t> by_key_;        // placed records by key
    std::set<int32_t> gone_;                          // base records not at their place
    std::map<int32_t, BaseOverride> overrides_;       // base records at their place, changed
    std::multimap<int32_t, int32_t> delta_children_;  // parent -> id; checked on use
    int32_t next_id_ = 0;
    // next_seq_ only grows, so a record placed again sorts after those of its name placed before.
    uint64_t next_seq_ = 0;
    std::map<uint64_t, uint64_t> given_;  // drive tag bits -> highest number in use
    std::set<uint64_t> counted_;          // drive tags whose base records were counted
};

template <typename Ok>
int32_t LiveWriter::FindByName(std::u16string_view lower, bool folder, Ok&& ok) const {
    int32_t best = -1;
    // Base entries of this lower name and folder flag, which may differ in their capitals. The
    // scan stops at the first entry holding a passing record, taking the lowest passing index in
    // it and skipping records the delta moved out.
    const auto [first, stop] = db().FindNameEntries(lower, folder);
    for (int32_t e = first; e < stop && best < 0; ++e) {
        const NameEntry& ne = db().Entry(e);
        for (int32_t r = ne.first; r < ne.first + ne.count; ++r) {
            if (gone_.count(r) == 0 && ok(r)) {
                best = r;
                break;
            }
        }
    }
    // Placed keys of this name: the flag and the name, then the end or the capitals' marker.
    std::u16string prefix(1, folder ? kFolderFlag : kFileFlag);
    prefix += lower;
    // From the first key not below the bare prefix, keys of this name are those equal to the
    // prefix or going on with the capitals' marker; the first other key ends the scan.
    for (auto it = order_.lower_bound(OrderKey(prefix, 0)); it != order_.end(); ++it) {
        const std::u16string& k = it->first.first;
        if (k.compare(0, prefix.size(), prefix) != 0 ||
            (k.size() > prefix.size() && k[prefix.size()] != kUpperMarker)) {
            break;
        }
        // Only the first passing placed record is weighed against the base candidate; First keeps
        // whichever comes earlier in name order.
        if (ok(it->second)) {
            best = First(best, it->second);
            break;
        }
    }
    return best;
}

int32_t LiveWriter::FindFolderByKey(RecordKey key) const {
    int32_t best = -1;
    const auto& fk = base_->FolderKeys();
    // Base folders come from the sorted key index: the lower_bound on (key, -1) meets the lowest
    // index with that key first, and gone ones are passed over.
    for (auto it = std::lower_bound(fk.begin(), fk.end(), std::pair<RecordKey, int32_t>(key, -1));
         it != fk.end() && it->first == key; ++it) {
        if (gone_.count(it->second) == 0) {
            best = it->second;  // the lowest base index is the first in name order
            break;
        }
    }
    // Placed folders with the key join in. by_key_ holds only ids that recs_ also holds, since
    // PlaceRec and RemoveOne change the two together, so at() finds each.
    for (auto [it, end] = by_key_.equal_range(key); it != end; ++it) {
        if (recs_.at(it->second).is_folder) {
            best = First(best, it->second);
        }
    }
    return best;
}

int32_t LiveWriter::ResolveParent(const ChangeParent& p) const {
    // A key is looked up directly; otherwise the path is walked down from the drive roots, whose
    // parent is -1.
    if (p.key != 0) {
        return FindFolderByKey(p.key);
    }
    std::u16string lower = Lower(p.path);
    // Trailing backslashes are dropped, so "C:\Users\" and "C:\Users" name the same folder; a path
    // of only backslashes has no parent.
    while (!lower.empty() && lower.back() == u'\\') {
        lower.pop_back();
    }
    if (lower.empty()) {
        return -1;
    }
    int32_t cur = -1;
    size_t pos = 0;
    while (pos <= lower.size()) {
        size_t end = lower.find(u'\\', pos);
        if (end == std::u16string::npos) {
            end = lower.size();
        }
        cur = FindChild(cur, std::u16string_view(lower).substr(pos, end - pos), true);
        if (cur < 0) {
            return -1;
        }
        pos = end + 1;
    }
    return cur;
}

void LiveWriter::PlaceRec(int32_t id, Rec rec) {
    // A fresh seq puts the record after earlier placed records of the same name, and entry_pos is
    // worked out from the base once, here.
    rec.seq = next_seq_++;
    rec.entry_pos = EntryPosition(db(), rec.name.key);
    order_.emplace(OrderKey(rec.name.key, rec.seq), id);
    by_key_.emplace(rec.key, id);
    // delta_children_ only gains entries: a move leaves the old parent's entry behind, and
    // DeleteTree checks the current parent before using one.
    delta_children_.emplace(rec.parent, id);
    recs_[id] = std::move(rec);
}

void LiveWriter::RemoveOne(int32_t id) {
    // A placed record leaves all three of its indexes; among records sharing its key only this
    // id's entry is erased.
    if (auto it = recs_.find(id); it != recs_.end()) {
        order_.erase(OrderKey(it->second.name.key, it->second.seq));
        for (auto [k, end] = by_key_.equal_range(it->second.key); k != end; ++k) {
            if (k->second == id) {
                by_key_.erase(k);
                break;
            }
        }
        recs_.erase(it);
        return;  // a base record placed by the delta is already gone from its place
    }
    // A base record that was never placed leaves its place: marked gone, its override dropped. An
    // added id that is not placed is already out of the delta, so nothing is done.
    if (id >= 0 && id < BaseCount()) {
        gone_.insert(id);
        overrides_.erase(id);
    }
}

void LiveWriter::DeleteTree(int32_t id) {
    // Breadth first from id: each folder's children come from the base child lists and the delta's
    // parent map. Both may name records that have since moved or gone, so visit keeps only live
    // records whose parent is still f, and seen keeps a record listed in both from being taken
    // twice.
    std::vector<int32_t> order{id};
    std::set<int32_t> seen{id};
    for (size_t i = 0; i < order.size(); ++i) {
        const int32_t f = order[i];
        if (!IsFolder(f)) {
            continue;
        }
        auto visit = [&](int32_t c) {
            if (IsLive(c) && Parent(c) == f && seen.insert(c).second) {
                order.push_back(c);
            }
        };
        // Records the delta added have no base child list.
        if (f < BaseCount()) {
            for (const int32_t c : base_->ChildrenOf(f)) {
                visit(c);
            }
        }
        for (auto [it, end] = delta_children_.equal_range(f); it != end; ++it) {
            visit(it->second);
        }
    }
    // Removal waits until the walk is done, because RemoveOne changes the IsLive and Parent
    // answers the walk relies on.
    for (int32_t r : order) {
        RemoveOne(r);
    }
}

bool LiveWriter::MoveRename(int32_t id,
                            int32_t parent,
                            NameKeyInfo name,
                            SizeCode size,
                            PackedTime time) {
    const bool folder = IsFolder(id);
    if (folder) {
        // Walking up from the new parent: meeting the folder itself means the move would make a
        // loop. The guard bounds the walk at next_id_ + 1 steps.
        for (int32_t p = parent, guard = 0; p >= 0 && guard <= next_id_; p = Parent(p), ++guard) {
            if (p == id) {
                return false;  // a folder cannot go below itself
            }
        }
        // Folders always keep size 0.
        size = 0;
    }
    if (auto it = recs_.find(id); it != recs_.end()) {
        Rec& r = it->second;
        r.size = size;
        r.time = time;
        // A new parent needs a delta_children_ entry so DeleteTree finds the record under it.
        if (r.parent != parent) {
            r.parent = parent;
            delta_children_.emplace(parent, id);
        }
        // A new name key changes the record's order_ key, so it is taken out and placed again with
        // a new seq and entry_pos. The copy comes first because RemoveOne erases r; for a base
        // record RemoveOne leaves its gone mark in place.
        if (r.name.key != name.key) {
            Rec moved = r;
            moved.name = std::move(name);
            RemoveOne(id);
            PlaceRec(id, std::move(moved));
        }
        return true;
    }
    std::u16string old_key;
    EntryKeyInto(db(), db().NameEntryOf(id), old_key);
    // Same name key for a base record: it keeps its place in name order, and only an override
    // changes its parent, time and size.
    if (old_key == name.key) {
        BaseOverride& o = overrides_[id];
        o.base = id;
        o.time = time;
        o.size = size;
        if (o.parent != parent) {
            delta_children_.emplace(parent, id);
        }
        o.parent = parent;
        return true;
    }
    // A new name key for a base record: it leaves its base place (gone, override dropped) and is
    // placed under the same id and base key, so ids held elsewhere still name it. hidden stays 0,
    // as HiddenMark reads the base mark for base ids.
    overrides_.erase(id);
    gone_.insert(id);
    Rec r;
    r.parent = parent;
    r.key = db().Key(id);
    r.time = time;
    r.size = size;
    r.name = std::move(name);
    r.is_folder = folder ? 1 : 0;
    PlaceRec(id, std::move(r));
    return true;
}

RecordKey LiveWriter::NewKey(RecordKey parent_key) {
    // The drive tag is bits 32 to 47 of the parent key; higher bits are dropped. The first time
    // this writer, or one it took numbers from, uses a tag, every base record is scanned for the
    // highest low 32-bit number with that tag. Example: base numbers 5 and 9 under tag
    // 0x0000000300000000 and none given yet: n becomes 9, then 10, and the key is
    // 0x000000030000000A.
    const uint64_t tag = parent_key & kDriveTagBits;
    uint64_t& n = given_[tag];
    if (counted_.insert(tag).second) {
        const LoadedDatabase& d = db();
        for (int32_t r = 0; r < d.RecordCount(); ++r) {
            if ((d.Key(r) & kDriveTagBits) == tag) {
                n = std::max<uint64_t>(n, d.Key(r) & 0xFFFFFFFFull);
            }
        }
    }
    ++n;
    return tag | (n & 0xFFFFFFFFull);
}

void LiveWriter::NoteKey(RecordKey key) {
    // Raises the tag's highest number to this key's own, so a key that arrived with a create is
    // never handed out again by NewKey.
    uint64_t& n = given_[key & kDriveTagBits];
    n = std::max<uint64_t>(n, key & 0xFFFFFFFFull);
}

bool LiveWriter::ApplyOne(const ChangeRecord& c, RecordKey* assigned) {
    // A change whose name IsStorableName rejects is ignored, as is one whose item or parent cannot
    // be found; false counts it as ignored.
    if (!IsStorableName(c.name)) {
        return false;
    }
    switch (c.kind) {
        case ChangeKind::kCreate: {
            const int32_t parent = ResolveParent(c.parent);
            if (parent < 0) {
                return false;  // no orphans
            }
            NameKeyInfo name = MakeNameKey(c.name, c.is_folder);
            const std::u16string_view lower = KeyLowerName(name.key, name.length);
            // A create of an item already present, by key and name or by name under the parent,
            // moves and renames that item instead, so a repeated create adds nothing.
            const int32_t found = c.key != 0 ? FindByKeyName(c.key, lower, c.is_folder)
                                             : FindChild(parent, lower, c.is_folder);
            if (found >= 0) {
                return MoveRename(found, parent, std::move(name), c.size, c.time);
            }
            Rec r;
            r.parent = parent;
            // A create without a key gets the next number on its parent's drive; one with a key
            // keeps it, and NoteKey records either so NewKey stays above it.
            r.key = c.key != 0 ? c.key : NewKey(KeyById(parent));
            NoteKey(r.key);
            if (assigned && c.key == 0) {
                *assigned = r.key;
            }
            r.time = c.time;
            r.size = c.is_folder ? 0 : c.size;
            r.name = std::move(name);
            r.is_folder = c.is_folder ? 1 : 0;
            // A new record takes its parent's hidden mark.
            r.hidden = HiddenMark(parent);
            PlaceRec(next_id_++, std::move(r));
            return true;
        }
        case ChangeKind::kChange: {
            // A change keeps the record's name and place: a placed record is updated in the delta,
            // a base one through an override.
            const int32_t id = FindItem(c.key, c.parent, c.name, c.is_folder);
            if (id < 0) {
                return false;
            }
            const SizeCode size = c.is_folder ? 0 : c.size;
            if (auto it = recs_.find(id); it != recs_.end()) {
                it->second.size = size;
                it->second.time = c.time;
                return true;
            }
            BaseOverride& o = overrides_[id];
            // An override that operator[] just made still has a negative base; it takes the base
            // parent, so a change alone never moves the record.
            if (o.base < 0) {
                o.base = id;
                o.parent = db().Parent(id);
            }
            o.size = size;
            o.time = c.time;
            return true;
        }
        case ChangeKind::kRename: {
            if (!IsStorableName(c.old_name)) {
                return false;
            }
            const int32_t id = FindItem(c.key, c.parent, c.old_name, c.is_folder);
            if (id < 0) {
                return false;
            }
            // The same c.parent both finds a keyless item by its old name in FindItem and becomes
            // its new parent here.
            const int32_t parent = ResolveParent(c.parent);
            if (parent < 0) {
                DeleteTree(id);  // moved out of the indexed tree
                return true;
            }
            return MoveRename(id, parent, MakeNameKey(c.name, c.is_folder), c.size, c.time);
        }
        case ChangeKind::kDelete: {
            const int32_t id = FindItem(c.key, c.parent, c.name, c.is_folder);
            if (id < 0) {
                return false;
            }
            DeleteTree(id);
            return true;
        }
    }
    return false;
}

std::shared_ptr<const LiveSnapshot> LiveWriter::MakeSnapshot() const {
    auto s = std::make_shared<LiveSnapshot>();
    s->base_ = base_;
    // The text of every placed name key is counted first so text_ is allocated once.
    size_t units = 0;
    for (const auto& [k, id] : order_) {
        units += k.first.size();
    }
    s->text_.reserve(units);
    s->placed_.reserve(order_.size());
    s->placed_by_id_.reserve(order_.size());
    // order_ is in name order, so placed_ is too; each record's offset into text_ and its index in
    // placed_ are noted as it goes.
    for (const auto& [k, id] : order_) {
        const Rec& r = recs_.at(id);
        PlacedRecord p;
        p.id = id;
        p.parent = r.parent;
        p.key = r.key;
        p.time = r.time;
        p.size = r.size;
        p.bits = r.name.bits;
        p.entry_pos = r.entry_pos;
        p.text = static_cast<uint32_t>(s->text_.size());
        p.key_units = static_cast<uint16_t>(r.name.key.size());
        p.length = r.name.length;
        p.upper_count = r.name.upper_count;
        p.wide = r.name.wide;
        p.is_folder = r.is_folder;
        p.hidden = r.hidden;
        s->text_.insert(s->text_.end(), r.name.key.begin(), r.name.key.end());
        // snapshot_pos is scratch on this const method, read by the next loop.
        r.snapshot_pos = static_cast<int32_t>(s->placed_.size());
        s->placed_.push_back(p);
    }
    // Walking recs_ in id order gives placed_by_id_ sorted by id, as FindPlaced needs.
    for (const auto& [id, r] : recs_) {
        s->placed_by_id_.emplace_back(id, r.snapshot_pos);
    }
    s->gone_.assign(gone_.begin(), gone_.end());
    s->overrides_.reserve(overrides_.size());
    for (const auto& [base, o] : overrides_) {
        s->overrides_.push_back(o);
    }
    // Entries with gone records (gone_ is sorted, so are their entries) merged with the
    // entries that placed records go before.
    size_t gi = 0, pi = 0;
    const int32_t names = db().NameCount();
    // Two rising lists merge into touched_: gone records' entries and placed records' entry_pos
    // values. On a tie the gone record's entry goes first, and the back() check drops repeats, so
    // touched_ stays strictly rising.
    while (gi < s->gone_.size() || pi < s->placed_.size()) {
        int32_t e;
        if (pi == s->placed_.size() ||
            (gi < s->gone_.size() && db().NameEntryOf(s->gone_[gi]) <= s->placed_[pi].entry_pos)) {
            e = db().NameEntryOf(s->gone_[gi++]);
        } else {
            e = s->placed_[pi++].entry_pos;
        }
        // An entry_pos equal to NameCount means the name sorts after every base entry, so no base
        // entry is touched.
        if (e < names && (s->touched_.empty() || s->touched_.back() != e)) {
            s->touched_.push_back(e);
        }
    }
    // id_limit_ bounds the ids IsLive accepts. For the live count: 100 base records, one renamed
    // (gone and placed), one deleted (gone), one added (placed) give 100 - 2 + 2 = 100, which is
    // the 98 untouched records plus the renamed and added ones.
    s->id_limit_ = next_id_;
    // Placed base records are among the gone ones and among the placed.
    s->live_count_ =
        static_cast<int32_t>(static_cast<size_t>(BaseCount()) - gone_.size() + recs_.size());
    return s;
}

// --- merge --------------------------------------------------------------------------------------

namespace {

// One record of new arrays, in its final place.
struct Row {
    // The name and positions pointers borrow text that must outlive LoadRows.
    RecordKey key;
    int32_t parent;  // new index, -1 none
    PackedTime time;
    SizeCode size;
    NameBits bits;
    const char16_t* name;       // the flag unit and the lower name
    const char16_t* positions;  // upper_count units
    uint8_t length;
    uint8_t upper_count;
    uint8_t wide;
    uint8_t hidden;
};

// Equal flag, lower name and capital positions: rows that share one name item.
bool SameName(const Row& a, const Row& b) {
    return a.length == b.length && a.upper_count == b.upper_count &&
           std::equal(a.name, a.name + 1 + a.length, b.name) &&
           std::equal(a.positions, a.positions + a.upper_count, b.positions);
}

// Lays the rows (in name key order, folders first) out as kavo.frs, kavo.nrs and kavo.hid
// and loads them.
std::shared_ptr<LoadedDatabase> LoadRows(const std::vector<Row>& rows,
                                         const std::array<DriveSlot, kDriveSlotCount>& drives,
                                         PackedTime database_time,
                                         DbStatus* status,
                                         size_t* transient_bytes) {
    const size_t n = rows.size();
    size_t name_units = 0;
    for (const DriveSlot& d : drives) {
        name_units += d.display_name.size();
    }
    // kavo.frs: the header, fixed-size records from kRecordsOffset, then the drives' display names
    // as little-endian UTF-16 after the last record.
    std::vector<uint8_t> frs(kRecordsOffset + n * kRecordBytes + name_units * 2, 0);
    PutU32(frs.data(), kFormatStamp);
    PutU32(frs.data() + 4, static_cast<uint32_t>(n));
    PutU32(frs.data() + 8, database_time);
    uint8_t* names = frs.data() + kRecordsOffset + n * kRecordBytes;
    uint32_t name_start = 0;
    // Each drive slot holds where its display name starts, in units from the start of the name
    // block, and its length.
    for (size_t d = 0; d < kDriveSlotCount; ++d) {
        const uint32_t len = static_cast<uint32_t>(drives[d].display_name.size());
        WriteDriveSlot(frs.data() + kHeaderBytes + d * kSlotBytes, drives[d], name_start, len);
        for (char16_t u : drives[d].display_name) {
            names[0] = static_cast<uint8_t>(u);
            names[1] = static_cast<uint8_t>(u >> 8);
            names += 2;
        }
        name_start += len;
    }
    std::vector<HidEntry> marks;
    size_t items = 0;
    size_t key_bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        const Row& r = rows[i];
        // A record: key, parent (a parent of -1 goes in as all ones), time and size.
        uint8_t* p = frs.data() + kRecordsOffset + i * kRecordBytes;
        PutU64(p, r.key);
        PutU32(p + 8, static_cast<uint32_t>(r.parent));
        PutU32(p + 12, r.time);
        PutU32(p + 16, static_cast<uint32_t>(r.size));
        if (r.hidden != 0) {
            marks.push_back({static_cast<int32_t>(i), r.hidden});
        }
        // Rows must come in name key order: each run of rows with the same name becomes one item,
        // counted here with its key bytes so nrs can be sized before it is filled.
        if (i == 0 || !SameName(rows[i - 1], r)) {
            ++items;
            // Key units: flag and lower name, then the marker and positions when there are
            // capitals; one byte each, or two when wide. A flag plus "abc" with one capital is 6
            // units, 12 bytes when wide.
            const size_t units = 1u + r.length + (r.upper_count > 0 ? 1u + r.upper_count : 0u);
            key_bytes += units * (r.wide ? 2 : 1);
        }
    }
    // kavo.nrs: the item count, the fixed-size items, then the keys in item order.
    std::vector<uint8_t> nrs(4 + items * kItemBytes + key_bytes);
    PutU32(nrs.data(), static_cast<uint32_t>(items));
    uint8_t* item = nrs.data() + 4;
    uint8_t* kp = item + items * kItemBytes;
    for (size_t i = 0; i < n; ++i) {
        const Row& r = rows[i];
        if (i > 0 && SameName(rows[i - 1], r)) {
            continue;
        }
        PutU32(item, r.bits);
        // The item names its first record; the rows of one name are adjacent from there.
        PutU32(item + 4, static_cast<uint32_t>(i));
        item[8] = r.wide;
        item[9] = r.length;
        item[10] = r.upper_count;
        item += kItemBytes;
        // A wide item writes each unit low byte first; a narrow one writes only the low byte.
        auto put = [&](char16_t c) {
            *kp++ = static_cast<uint8_t>(c);
            if (r.wide) {
                *kp++ = static_cast<uint8_t>(c >> 8);
            }
        };
        for (size_t u = 0; u < 1u + r.length; ++u) {
            put(r.name[u]);
        }
        if (r.upper_count > 0) {
            put(kUpperMarker);
            for (size_t u = 0; u < r.upper_count; ++u) {
                put(r.positions[u]);
            }
        }
    }
    // kavo.hid from the non-zero marks, by record index.
    const std::vector<uint8_t> hid = MakeHid(marks);
    if (transient_bytes) {
        *transient_bytes = rows.capacity() * sizeof(Row) + frs.capacity() + nrs.capacity() +
                           hid.capacity() + marks.capacity() * sizeof(HidEntry);
    }
    DbStatus st;
    std::shared_ptr<LoadedDatabase> db = LoadedDatabase::LoadFromBytes(&frs, &nrs, &hid, &st);
    if (status) {
        *status = st;
    }
    return db;
}

}  // namespace

// Builds the new arrays of a snapshot in place, without laying them out as files: the delta
// was checked when it was applied, and the base when it was loaded.
class LiveMerger {
  public:
    // Walks the snapshot's pieces twice, once to number the folders and once to fill the arrays,
    // so both walks see the same order.
    static std::shared_ptr<LoadedDatabase> Merge(const LiveSnapshot& s,
                                                 std::vector<int32_t>* ids_out,
                                                 size_t* transient_bytes,
                                                 const std::shared_ptr<SpareArrays>& spare,
                                                 const std::atomic<bool>* cancel);
};

namespace {

// A name as the arrays keep it: the flag unit and the lower name, then the capital positions.
struct NameRef {
    const char16_t* name = nullptr;  // flag unit, then `length` units
    const char16_t* positions = nullptr;
    uint8_t length = 0;
    uint8_t upper_count = 0;

    // The zero unit between name and positions is not compared, only flag, lower name and
    // positions.
    bool operator==(const NameRef& o) const {
        return length == o.length && upper_count == o.upper_count &&
               std::equal(name, name + 1 + length, o.name) &&
               std::equal(positions, positions + upper_count, o.positions);
    }
};

}  // namespace

namespace {

// Hands the arrays of a folded database to the spare set when it goes (while the spare's
// owner lives).
struct GiveArraysBack {
    std::weak_ptr<SpareArrays> spare;
    // The weak pointer does not keep the spare set alive; once it is gone, the arrays simply go
    // with the database.
    void operator()(LoadedDatabase* db) const {
        if (auto s = spare.lock()) {
            s->Keep(*db);
        }
        std::default_delete<LoadedDatabase>()(db);
    }
};

// Sized to `n` elements left as they are (every one is written after), in the memory it has
// when that holds them; new memory has room for some growth, so that the next folds fit.
template <typename Array>
void SizeFor(Array& a, size_t n) {
    // Clearing first keeps the old memory when it is large enough. When it is not, the old memory
    // is freed before the new is reserved, so the two are never held at once, and n + n/64 + 1024
    // leaves slack: n = 640000 reserves 651024.
    a.clear();
    if (a.capacity() < n) {
        Array().swap(a);
        a.reserve(n + n / 64 + 1024);
    }
    a.resize(n);
}

}  // namespace

std::shared_ptr<LoadedDatabase> LiveMerger::Merge(const LiveSnapshot& s,
                                                  std::vector<int32_t>* ids_out,
                                                  size_t* transient_bytes,
                                                  const std::shared_ptr<SpareArrays>& spare,
                                                  const std::atomic<bool>* cancel) {
    // A cancelled merge ends at its next step, its arrays dropped.
    auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    if (cancelled()) {
        return nullptr;
    }
    const LoadedDatabase& base = s.Base();
    const size_t n = static_cast<size_t>(s.RecordCount());
    const int32_t base_folders = base.FolderRecordCount();

    // Parents are folders, and folders come first: only the new numbers of the folders are
    // needed, those of base folders by their index, those of added folders by id.
    std::vector<int32_t> folder_index(static_cast<size_t>(base_folders), -1);
    std::vector<std::pair<int32_t, int32_t>> added_folders;  // id -> new index, sorted
    {
        int32_t i = 0;
        // This walk only counts new indexes: a run of whole entries takes r1 - r0 places at once,
        // a single base record or a placed record one each, so i here matches the i of the fill
        // below.
        s.ForEachPiece(
            [&](int32_t e0, int32_t e1) {
                const int32_t r0 = base.Entry(e0).first;
                const int32_t r1 = base.Entry(e1 - 1).first + base.Entry(e1 - 1).count;
                // Within a run only records below base_folders are folders; each takes i plus its
                // offset in the run.
                for (int32_t r = r0; r < std::min(r1, base_folders); ++r) {
                    folder_index[static_cast<size_t>(r)] = i + (r - r0);
                }
                i += r1 - r0;
            },
            [&](int32_t r, int32_t) {
                if (r < base_folders) {
                    folder_index[static_cast<size_t>(r)] = i;
                }
                ++i;
            },
            [&](const PlacedRecord& p) {
                if (p.is_folder) {
                    if (p.id < base_folders) {
                        folder_index[static_cast<size_t>(p.id)] = i;
                    } else {
                        // Folders with ids past the base folders were added by the delta; their
                        // pairs are sorted after the walk for remap's binary search.
                        added_folders.emplace_back(p.id, i);
                    }
                }
                ++i;
            });
        std::sort(added_folders.begin(), added_folders.end());
    }
    // Turns an old parent id into its new index: by array for base folders, by search for added
    // ones; -1, or an id that is neither, gives -1.
    auto remap = [&](int32_t parent) -> int32_t {
        if (parent < 0) {
            return -1;
        }
        if (parent < base_folders) {
            return folder_index[static_cast<size_t>(parent)];
        }
        auto it = std::lower_bound(added_folders.begin(), added_folders.end(),
                                   std::pair<int32_t, int32_t>(parent, INT32_MIN));
        return it != added_folders.end() && it->first == parent ? it->second : -1;
    };

    std::shared_ptr<LoadedDatabase> db;
    // With a spare set the database starts from its arrays and GiveArraysBack hands them back when
    // the last holder lets go; the shared pointer keeps that deleter.
    if (spare) {
        std::unique_ptr<LoadedDatabase, GiveArraysBack> owned(
            std::make_unique<LoadedDatabase>().release(), GiveArraysBack{spare});
        spare->TakeInto(*owned);
        db = std::move(owned);
    } else {
        db = std::make_shared<LoadedDatabase>();
    }
    LoadedDatabase& d = *db;
    d.record_count_ = static_cast<int32_t>(n);
    d.database_time_ = base.DatabaseTime();
    d.renumbered_ = true;
    d.merged_from_ = &base;
    for (size_t k = 0; k < kDriveSlotCount; ++k) {
        d.drives_[k] = base.Drive(static_cast<uint32_t>(k));
    }
    SizeFor(d.parent_, n);
    SizeFor(d.time_, n);
    SizeFor(d.size_, n);
    SizeFor(d.drive_, n);
    SizeFor(d.key_, n);
    SizeFor(d.name_of_, n);
    // set_mark stores only non-zero marks, so every other element keeps the value it starts with.
    d.hidden_ = std::make_unique<std::atomic<uint8_t>[]>(n);
    // Upper bounds for appending: every base entry plus one per placed record, and the base text
    // plus flag, name, zero unit and positions of each placed name.
    const size_t entries = static_cast<size_t>(base.NameCount()) + s.Placed().size();
    size_t units = base.text_.size();
    for (const PlacedRecord& p : s.Placed()) {
        units += 2u + p.length + p.upper_count;
    }
    // Filled by appending: room for them, in the spare memory when it is large enough.
    d.entries_.clear();
    if (d.entries_.capacity() < entries) {
        std::vector<NameEntry>().swap(d.entries_);
        d.entries_.reserve(entries + entries / 64 + 1024);
    }
    d.text_.clear();
    if (d.text_.capacity() < units) {
        std::vector<char16_t>().swap(d.text_);
        d.text_.reserve(units + units / 64 + 4096);
    }
    if (ids_out) {
        // ids_out maps each new index to the record's id in the snapshot.
        ids_out->assign(n, -1);
    }

    const std::span<const BaseOverride> overrides = s.Overrides();
    size_t o = 0;  // next override; base records at their place come in rising order
    size_t i = 0;  // next new index
    // The base entry of the last base record taken, or -2 right after a placed record.
    int32_t last_base_entry = -1;
    // The name of the last entry appended; a record of the same name that follows joins that
    // entry.
    NameRef current;
    // The text is laid out as EntryKeyInto and CompareEntryKey read it: flag and lower name, a
    // zero unit, then the positions.
    auto start_entry = [&](const NameRef& name, NameBits bits, uint8_t wide, uint8_t folder) {
        NameEntry ne;
        ne.text = static_cast<uint32_t>(d.text_.size());
        ne.bits = bits;
        ne.first = static_cast<int32_t>(i);
        ne.count = 0;
        ne.length = name.length;
        ne.upper_count = name.upper_count;
        ne.wide = wide;
        ne.is_folder = folder;
        d.text_.insert(d.text_.end(), name.name, name.name + 1 + name.length);
        d.text_.push_back(0);
        d.text_.insert(d.text_.end(), name.positions, name.positions + name.upper_count);
        d.entries_.push_back(ne);
        if (folder) {
            ++d.folder_name_count_;
        }
        current = name;
    };
    auto set_mark = [&](size_t at, uint8_t mark) {
        if (mark != 0) {
            d.hidden_[at].store(mark, std::memory_order_relaxed);
        }
    };
    // Each record goes into the last entry appended and takes index i.
    auto finish_record = [&](uint8_t folder, uint8_t mark) {
        d.entries_.back().count++;
        d.name_of_[i] = static_cast<int32_t>(d.entries_.size()) - 1;
        if (folder) {
            ++d.folder_record_count_;
        }
        set_mark(i, mark);
        ++i;
    };
    auto apply_override = [&](const BaseOverride& v, size_t at) {
        d.parent_[at] = remap(v.parent);
        d.time_[at] = v.time;
        d.size_[at] = v.size;
    };
    // Overrides are walked in step with rising base records, so the search only moves forward.
    auto take_override = [&](int32_t r, size_t at) {
        while (o < overrides.size() && overrides[o].base < r) {
            ++o;
        }
        if (o < overrides.size() && overrides[o].base == r) {
            apply_override(overrides[o], at);
        }
    };
    const std::span<const int32_t> parents = base.Parents();
    const std::span<const int32_t> name_of = base.NameEntryIndices();
    // The records of whole entries taken over are filled after the walk, on two threads:
    // they are most of the work, and each run's records have their place already.
    struct RunJob {
        // entry_shift is the new entry index minus the old: entries 10 onward copied after 7
        // entries gives -3, so a record of old entry 12 gets entry 9.
        int32_t r0;
        size_t len;
        size_t at;
        int32_t entry_shift;
    };
    std::vector<RunJob> jobs;
    std::vector<std::pair<size_t, size_t>> run_overrides;  // (override, new index)
    // Each job writes only [at, at + len) of every array and of ids_out, so two threads can fill
    // different jobs at once; marks go in as atomic stores.
    auto fill_run = [&](const RunJob& job) {
        if (cancelled()) {
            return;
        }
        const size_t from = static_cast<size_t>(job.r0);
        const size_t at = job.at;
        // Keys, times, sizes and drive indices copy as blocks; parents need remap and name entries
        // the shift, record by record.
        std::copy_n(base.Keys().begin() + job.r0, job.len,
                    d.key_.begin() + static_cast<ptrdiff_t>(at));
        std::copy_n(base.Times().begin() + job.r0, job.len,
                    d.time_.begin() + static_cast<ptrdiff_t>(at));
        std::copy_n(base.Sizes().begin() + job.r0, job.len,
                    d.size_.begin() + static_cast<ptrdiff_t>(at));
        std::copy_n(base.DriveIndices().begin() + job.r0, job.len,
                    d.drive_.begin() + static_cast<ptrdiff_t>(at));
        for (size_t k = 0; k < job.len; ++k) {
            d.parent_[at + k] = remap(parents[from + k]);
            d.name_of_[at + k] = name_of[from + k] + job.entry_shift;
            set_mark(at + k, base.HiddenMark(job.r0 + static_cast<int32_t>(k)));
        }
        if (ids_out) {
            for (size_t k = 0; k < job.len; ++k) {
                (*ids_out)[at + k] = job.r0 + static_cast<int32_t>(k);
            }
        }
    };
    s.ForEachPiece(
        [&](int32_t e0, int32_t e1) {
            // Whole entries as they are: their records, entries and text in blocks.
            const NameEntry& first = base.Entry(e0);
            const NameEntry& last = base.Entry(e1 - 1);
            const int32_t r0 = first.first;
            const int32_t r1 = last.first + last.count;
            const size_t len = static_cast<size_t>(r1 - r0);
            // Records keep their order within the run, so the job fills [i, i + len) after the
            // walk.
            jobs.push_back({r0, len, i, static_cast<int32_t>(d.entries_.size()) - e0});
            // Overrides of records inside the run are kept with their new index and applied after
            // the copy, which would otherwise write over them; overrides below r0 belong to
            // records already passed.
            for (; o < overrides.size() && overrides[o].base < r1; ++o) {
                if (overrides[o].base >= r0) {
                    run_overrides.emplace_back(o, i + static_cast<size_t>(overrides[o].base - r0));
                }
            }
            const uint32_t text_from = first.text;
            // The run's text is one block from its first entry's text to the end of its last
            // entry's positions (2 + length + upper_count units after its start), moved by
            // text_shift.
            const uint32_t text_to = last.text + 2u + last.length + last.upper_count;
            const int64_t text_shift =
                static_cast<int64_t>(d.text_.size()) - static_cast<int64_t>(text_from);
            const int32_t record_shift = static_cast<int32_t>(i) - r0;
            // Notes (new first entry, old first entry, count) for each block of entries taken
            // whole.
            d.copied_entries_.push_back(
                {static_cast<int32_t>(d.entries_.size()), e0, static_cast<int32_t>(e1 - e0)});
            for (int32_t e = e0; e < e1; ++e) {
                NameEntry ne = base.Entry(e);
                ne.text = static_cast<uint32_t>(ne.text + text_shift);
                ne.first += record_shift;
                d.entries_.push_back(ne);
                d.folder_name_count_ += ne.is_folder;
            }
            d.text_.insert(d.text_.end(), base.NameText() + text_from, base.NameText() + text_to);
            // Folder records in the run are those below base_folders.
            d.folder_record_count_ += std::max<int32_t>(0, std::min(r1, base_folders) - r0);
            i += len;
            last_base_entry = e1 - 1;
            // The last copied entry's name becomes current, so a placed record of that name right
            // after joins it.
            current = {base.NameText() + last.text, base.NameText() + last.text + 2 + last.length,
                       last.length, last.upper_count};
        },
        [&](int32_t r, int32_t e) {
            const NameEntry& ne = base.Entry(e);
            if (e != last_base_entry) {
                // A new entry, unless the placed record before it has its name.
                NameRef name{base.NameText() + ne.text, base.NameText() + ne.text + 2 + ne.length,
                             ne.length, ne.upper_count};
                // After a run, last_base_entry is its last entry, so a record of that entry joins
                // it. After a placed record (-2), a base record of the same name joins that placed
                // record's entry rather than starting a second one.
                if (d.entries_.empty() || last_base_entry != -2 || !(name == current)) {
                    start_entry(name, ne.bits, ne.wide, ne.is_folder);
                }
                last_base_entry = e;
                current = name;
            }
            d.parent_[i] = remap(base.Parent(r));
            d.time_[i] = base.Time(r);
            d.size_[i] = base.Size(r);
            // An override, if there is one, replaces the base parent, time and size.
            take_override(r, i);
            d.key_[i] = base.Key(r);
            d.drive_[i] = base.DriveIndex(r);
            if (ids_out) {
                (*ids_out)[i] = r;
            }
            finish_record(ne.is_folder, base.HiddenMark(r));
        },
        [&](const PlacedRecord& p) {
            const char16_t* text = s.DeltaText() + p.text;
            NameRef name{text, text + 2 + p.length, p.length, p.upper_count};
            // A placed record joins the last entry when its name equals it, whether that entry
            // came from the base or from another placed record.
            if (d.entries_.empty() || !(name == current)) {
                start_entry(name, p.bits, p.wide, p.is_folder);
            }
            last_base_entry = -2;  // a base entry that follows starts anew unless its name is this
            d.parent_[i] = remap(p.parent);
            d.time_[i] = p.time;
            d.size_[i] = p.size;
            d.key_[i] = p.key;
            d.drive_[i] = static_cast<uint8_t>(DriveIndexOf(p.key));
            if (ids_out) {
                (*ids_out)[i] = p.id;
            }
            finish_record(p.is_folder, s.HiddenMark(p.id));
        });
    if (cancelled()) {
        return nullptr;
    }
    // The runs' records: the later half of them on a second thread.
    size_t total = 0;
    for (const RunJob& job : jobs) {
        total += job.len;
    }
    size_t split = 0;
    // split is the first job past half the run records: with runs of 30000, 30000 and 40000
    // (100000 in all), jobs 0 and 1 stay on this thread and job 2 goes to the second.
    for (size_t done = 0; split < jobs.size() && done < total / 2; ++split) {
        done += jobs[split].len;
    }
    {
        std::thread second;
        // Below 65536 run records, or with no jobs past the split, everything is filled on this
        // thread.
        if (split < jobs.size() && total >= 65536) {
            second = std::thread([&] {
                for (size_t k = split; k < jobs.size(); ++k) {
                    fill_run(jobs[k]);
                }
            });
        } else {
            split = jobs.size();
        }
        for (size_t k = 0; k < split; ++k) {
            fill_run(jobs[k]);
        }
        // Joined before any return, as the thread refers to locals of this call.
        if (second.joinable()) {
            second.join();
        }
    }
    if (cancelled()) {
        return nullptr;
    }
    // Now that the runs are filled, their overrides replace the copied parent, time and size.
    for (const auto& [v, at] : run_overrides) {
        apply_override(overrides[v], at);
    }
    // Every mark is what the saves measure their changes against, as after a load.
    for (size_t k = 0; k < n; ++k) {
        const uint8_t mark = d.hidden_[k].load(std::memory_order_relaxed);
        if (mark != 0) {
            d.saved_marks_.push_back({static_cast<int32_t>(k), mark});
        }
    }
    // Only the folder numbering counts as transient here; the new arrays are the result.
    if (transient_bytes) {
        *transient_bytes = folder_index.capacity() * sizeof(int32_t) +
                           added_folders.capacity() * sizeof(added_folders[0]);
    }
    return db;
}

std::shared_ptr<LoadedDatabase> MergeSnapshot(const LiveSnapshot& s,
                                              std::vector<int32_t>* ids_out,
                                              DbStatus* status,
                                              size_t* transient_bytes,
                                              const std::shared_ptr<SpareArrays>& spare,
                                              const std::atomic<bool>* cancel) {
    // Merge itself sets no status; a null result stands for a cancelled merge.
    if (status) {
        *status = {};
    }
    return LiveMerger::Merge(s, ids_out, transient_bytes, spare, cancel);
}

std::shared_ptr<LoadedDatabase> ReloadAsFiles(const LoadedDatabase& db, DbStatus* status) {
    // Each record becomes a row in its present order, where the records of one entry are adjacent,
    // so LoadRows makes one item of them again. The rows point into db's text, which outlives the
    // call.
    const size_t n = static_cast<size_t>(db.RecordCount());
    std::vector<Row> rows(n);
    for (size_t i = 0; i < n; ++i) {
        const int32_t r = static_cast<int32_t>(i);
        const NameEntry& ne = db.Entry(db.NameEntryOf(r));
        Row& row = rows[i];
        row.key = db.Key(r);
        row.parent = db.Parent(r);
        row.time = db.Time(r);
        row.size = db.Size(r);
        row.hidden = db.HiddenMark(r);
        row.bits = ne.bits;
        row.name = db.NameText() + ne.text;
        // Positions follow the zero unit after the name, at 2 + length.
        row.positions = row.name + 2 + ne.length;
        row.length = ne.length;
        row.upper_count = ne.upper_count;
        row.wide = ne.wide;
    }
    std::array<DriveSlot, kDriveSlotCount> drives;
    for (size_t d = 0; d < kDriveSlotCount; ++d) {
        drives[d] = db.Drive(static_cast<uint32_t>(d));
    }
    return LoadRows(rows, drives, db.DatabaseTime(), status, nullptr);
}

std::shared_ptr<LoadedDatabase> BuildLoadedDatabase(std::span<const NewRecord> records,
                                                    PackedTime database_time,
                                                    DbStatus* status) {
    const size_t n = records.size();
    // Name keys are made once per record; the rows point into these strings, so keys must outlive
    // LoadRows, as it does here.
    std::vector<NameKeyInfo> keys(n);
    for (size_t i = 0; i < n; ++i) {
        keys[i] = MakeNameKey(records[i].name, records[i].is_folder);
    }
    std::vector<int32_t> order(n);
    for (size_t i = 0; i < n; ++i) {
        order[i] = static_cast<int32_t>(i);
    }
    // A stable sort by the whole name key: the flag unit leads each key, so records group by it,
    // and records with equal keys keep their input order.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return keys[static_cast<size_t>(a)].key < keys[static_cast<size_t>(b)].key;
    });
    // Maps an input index to its sorted place, for the parents.
    std::vector<int32_t> index_of(n);
    for (size_t i = 0; i < n; ++i) {
        index_of[static_cast<size_t>(order[i])] = static_cast<int32_t>(i);
    }
    std::vector<Row> rows(n);
    std::vector<std::u16string> positions(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t src = static_cast<size_t>(order[i]);
        const NewRecord& in = records[src];
        const NameKeyInfo& k = keys[src];
        Row& r = rows[i];
        const int32_t p = in.parent;
        r.key = in.key;
        // Parents name input indexes; one outside 0 to n - 1 becomes no parent.
        r.parent = p >= 0 && static_cast<size_t>(p) < n ? index_of[static_cast<size_t>(p)] : -1;
        r.time = in.time;
        r.size = in.is_folder ? 0 : in.size;
        r.hidden = in.hidden;
        r.bits = k.bits;
        r.name = k.key.data();
        r.length = k.length;
        r.upper_count = k.upper_count;
        r.wide = k.wide;
        // Without capitals upper_count is 0 and positions is not read, so it may point at the key.
        r.positions = k.upper_count > 0 ? k.key.data() + 2 + k.length : k.key.data();
    }
    // Default drive slots: no drive information goes into the file.
    std::array<DriveSlot, kDriveSlotCount> drives;
    return LoadRows(rows, drives, database_time, status, nullptr);
}

// --- LiveDatabase -------------------------------------------------------------------------------

LiveDatabase::LiveDatabase(std::shared_ptr<LoadedDatabase> base)
    : LiveDatabase(std::move(base), Options{}) {}

LiveDatabase::LiveDatabase(std::shared_ptr<LoadedDatabase> base, Options options)
    : options_(options) {
    // A null base becomes an empty database, so a writer and a first snapshot always exist.
    if (!base) {
        base = std::make_shared<LoadedDatabase>();
    }
    writer_ = std::make_unique<LiveWriter>(LiveBase::Make(std::move(base)));
    current_ = writer_->MakeSnapshot();
}

LiveDatabase::~LiveDatabase() {
    // The merge thread uses this object, so it must end before the members go.
    WaitMerge();
}

std::shared_ptr<const LiveSnapshot> LiveDatabase::Current() const {
    // The pointer is copied under the lock; readers then use the snapshot with no lock, and it
    // lives while any of them holds it.
    std::lock_guard<std::mutex> lock(current_lock_);
    return current_;
}

void LiveDatabase::Publish(std::shared_ptr<const LiveSnapshot> s) {
    std::shared_ptr<const LiveSnapshot> old;
    {
        std::lock_guard<std::mutex> lock(current_lock_);
        old = std::move(current_);
        current_ = std::move(s);
    }
    // The old snapshot is freed here, outside the readers' lock, unless a reader holds it.
}

size_t LiveDatabase::MergeThreshold() const {
    // An explicit threshold wins; otherwise 1% of the base records, kept between 1024 and 65536:
    // 500000 records give 5000, 50000 give 1024, 10000000 give 65536.
    if (options_.merge_threshold != 0) {
        return options_.merge_threshold;
    }
    const size_t records = static_cast<size_t>(Current()->BaseCount());
    return std::clamp<size_t>(records / 100, 1024, 65536);
}

bool LiveDatabase::MergeDue() const {
    return Current()->DeltaSize() >= MergeThreshold();
}

ApplyStats LiveDatabase::Apply(std::span<const ChangeRecord> batch) {
    ApplyStats stats;
    {
        // apply_lock_ puts batches in one order and keeps the writer to one thread at a time;
        // readers are not held up, as they read published snapshots.
        std::lock_guard<std::mutex> lock(apply_lock_);
        std::vector<ChangeRecord> logged;
        // Changes apply one by one; one that fails is counted and skipped, and the rest go on.
        for (const ChangeRecord& c : batch) {
            RecordKey assigned = 0;
            if (writer_->ApplyOne(c, &assigned)) {
                ++stats.applied;
            } else {
                ++stats.ignored;
            }
            if (logging_) {
                // A merge replays the batch on the new arrays: a create that was given a
                // key is replayed with that key.
                logged.push_back(c);
                if (assigned != 0) {
                    logged.back().key = assigned;
                }
            }
        }
        // A batch that changed nothing publishes no snapshot and is not logged.
        if (stats.applied > 0) {
            Publish(writer_->MakeSnapshot());
            if (logging_) {
                log_.push_back(std::move(logged));
            }
        }
        stats.merge_due = writer_->DeltaSize() >= MergeThreshold();
    }
    // The merge runs on its own thread; Apply does not wait for it.
    if (stats.merge_due && options_.auto_merge) {
        StartMerge();
    }
    return stats;
}

MergeStats LiveDatabase::Merge(
    const std::function<void(const std::shared_ptr<LoadedDatabase>&)>& built) {
    // merge_lock_ lets one merge run at a time.
    std::lock_guard<std::mutex> merge_lock(merge_lock_);
    MergeStats stats;
    std::shared_ptr<const LiveSnapshot> s;
    {
        // Taking the snapshot and turning on logging under one hold of apply_lock_ means every
        // batch applied after that snapshot is logged, and none from before it.
        std::lock_guard<std::mutex> lock(apply_lock_);
        s = Current();
        if (s->DeltaSize() == 0) {
            return stats;
        }
        logging_ = true;
        log_.clear();
    }
    const auto t0 = std::chrono::steady_clock::now();
    DbStatus status;
    // The build runs without apply_lock_, so batches keep applying, and being logged, meanwhile.
    std::shared_ptr<LoadedDatabase> db =
        MergeSnapshot(*s, nullptr, &status, &stats.transient_bytes, spare_, &cancel_merges_);
    std::shared_ptr<const LiveBase> base;
    if (status.Ok() && db) {
        // built sees the merged database before it becomes the base.
        if (built) {
            built(db);
        }
        base = LiveBase::Make(std::move(db));
    }
    stats.build_ms = MillisecondsSince(t0);
    stats.status = status;
    stats.folded = s->DeltaSize();
    // The snapshot is let go before the swap, so its hold on the old base ends here.
    s.reset();

    std::unique_ptr<LiveWriter> old_writer;  // freed after the lock: its maps take a while
    std::lock_guard<std::mutex> lock(apply_lock_);
    const auto t1 = std::chrono::steady_clock::now();
    if (base) {
        // A new writer over the merged base takes the numbers the old one gave, then replays each
        // logged batch in the order applied; a create that was given a key replays with it and
        // keeps it.
        auto writer = std::make_unique<LiveWriter>(base);
        writer->TakeGivenNumbers(writer_->GivenNumbers(), writer_->CountedTags());
        for (const auto& batch : log_) {
            for (const ChangeRecord& c : batch) {
                writer->ApplyOne(c);
                ++stats.replayed;
            }
        }
        old_writer = std::move(writer_);
        writer_ = std::move(writer);
        Publish(writer_->MakeSnapshot());
        stats.merged = true;
        stats.records = base->db->RecordCount();
    }
    // On a failed or cancelled build the old writer stays with its delta; in every case logging
    // stops.
    logging_ = false;
    log_.clear();
    stats.swap_ms = MillisecondsSince(t1);
    return stats;
}

void LiveDatabase::StartMerge() {
    // thread_lock_ guards the thread object and last_merge_; merging_ keeps a second merge thread
    // from starting while one runs.
    std::lock_guard<std::mutex> lock(thread_lock_);
    if (merging_.load()) {
        return;
    }
    if (merge_thread_.joinable()) {
        merge_thread_.join();  // ended: it cleared merging_ after its last use of the lock
    }
    merging_.store(true);
    // The thread stores its stats under thread_lock_, then clears merging_.
    merge_thread_ = std::thread([this] {
        MergeStats stats = Merge();
        {
            std::lock_guard<std::mutex> l(thread_lock_);
            last_merge_ = stats;
        }
        merging_.store(false);
    });
}

MergeStats LiveDatabase::WaitMerge() {
    // The thread is moved out under the lock and joined outside it, because the thread takes
    // thread_lock_ to store its stats.
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(thread_lock_);
        t = std::move(merge_thread_);
    }
    if (t.joinable()) {
        t.join();
    }
    std::lock_guard<std::mutex> lock(thread_lock_);
    // The stats of the last background merge to finish.
    return last_merge_;
}

}  // namespace kavo

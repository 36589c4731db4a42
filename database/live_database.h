// The updatable form of the loaded database: the read-only arrays of a LoadedDatabase (the
// base) and a small delta beside them that the change sources fill while the program runs.
//
// Readers take a LiveSnapshot: an immutable pair of base and delta. A snapshot sees the
// database before or after each applied batch of changes, never a part of one, and stays
// unchanged for as long as it is held. Applying a batch builds the next delta from the
// writer's own bookkeeping and publishes a new snapshot (a pointer swap under a short lock);
// when the delta has grown past the merge threshold, a merge builds new arrays from a snapshot
// off the caller's thread and publishes them with an empty delta, after replaying the batches
// that were applied while it ran. A reader never waits longer than that pointer swap.
//
// Records of a snapshot are named by ids: ids below BaseCount() are the base's record indices,
// ids from BaseCount() up are records added by the delta. Ids are stable for one base: a merge
// renumbers every record, so whatever keeps ids (a result list) re-runs its search when the
// snapshot's base changes (MergeSnapshot can report the old id of each new record).
//
// Hidden marks: base records keep the base's marks (set through LoadedDatabase as before);
// added records take their folder's mark when added. A merge carries every mark of the
// snapshot it merges; a mark set on the old base while a merge runs is not carried.
//
// The delta of a snapshot:
//   - placed records: records added by changes, and base records whose name key changed (a
//     rename), in name order (name key ordinal, then the order in which they were placed);
//   - gone base records: deleted, or placed elsewhere in the name order by the delta;
//   - overrides: base records still at their place whose folder, size or time changed.
// Name order over the whole snapshot: by name key; for equal keys the base records at their
// place (record order) before the placed records. A merge keeps exactly this order.
//
// Rules of the apply path (what a plain model of the tree must do to agree):
//   - a name that IsStorableName refuses makes the change do nothing;
//   - a create or rename into a folder that is not in the database adds nothing (a rename
//     there removes the item and everything below it: it left the indexed tree);
//   - a create of an item that is found (database/change_record.h; a create without a key
//     looks in its folder by name) changes it as a rename from its own name would; a create
//     without a key that finds nothing adds the item with a new key: its folder's drive bits
//     (32-47) and a number above every number of that drive in the base and among the keys
//     added or given while the program runs (a merge carries them over);
//   - a rename that would put a folder below itself does nothing;
//   - a rename, change or delete of an item that is not found does nothing;
//   - a placed record is placed anew (after every record of its key) only when its name key
//     changes; a move or a change of size or time keeps its place;
//   - a record added in a folder takes the folder's hidden mark.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "database/change_record.h"
#include "database/loaded_database.h"

namespace kavo {

// A record placed by the delta.
struct PlacedRecord {
    int32_t id = -1;
    int32_t parent = -1;  // id; -1 none
    RecordKey key = 0;
    PackedTime time = 0;
    SizeCode size = 0;
    NameBits bits = 0;
    // Its place among the base's name entries: it follows entries 0 ... entry_pos - 1 and
    // comes before entry entry_pos (an entry of an equal key comes first).
    int32_t entry_pos = 0;
    uint32_t text = 0;  // offset of its name key in the snapshot's DeltaText()
    uint16_t key_units = 0;
    uint8_t length = 0;
    uint8_t upper_count = 0;
    uint8_t wide = 0;
    uint8_t is_folder = 0;
    uint8_t hidden = 0;  // the mark of an added record (base records keep the base's)
};

// A base record at its place with another folder, size or time.
struct BaseOverride {
    int32_t base = -1;
    int32_t parent = -1;
    PackedTime time = 0;
    SizeCode size = 0;
};

// What the writer side keeps about one base: the base, its folders by key and the children of
// each folder. Built once per base (at construction and by each merge).
// Built once per base (at construction and by each merge); the maps are made when a change
// first needs them (a folder watcher's changes need neither, until a folder is deleted).
class LiveBase {
  public:
    std::shared_ptr<LoadedDatabase> db;

    static std::shared_ptr<const LiveBase> Make(std::shared_ptr<LoadedDatabase> db);
    // The folders by key, sorted.
    const std::vector<std::pair<RecordKey, int32_t>>& FolderKeys() const;
    // The children of folder f (a base record index).
    std::span<const int32_t> ChildrenOf(int32_t f) const;
    size_t Bytes() const;

  private:
    mutable std::once_flag keys_once_;
    mutable std::vector<std::pair<RecordKey, int32_t>> folder_keys_;
    mutable std::once_flag children_once_;
    mutable std::vector<uint32_t> child_start_;  // per folder, + 1
    mutable std::vector<int32_t> children_;
};

class LiveSnapshot {
  public:
    const LoadedDatabase& Base() const { return *base_->db; }
    const std::shared_ptr<LoadedDatabase>& BasePtr() const { return base_->db; }
    int32_t BaseCount() const { return base_->db->RecordCount(); }
    // Every id of this snapshot is below this.
    int32_t IdLimit() const { return id_limit_; }
    // Number of live records.
    int32_t RecordCount() const { return live_count_; }
    // Number of entries of the delta (placed, gone and overridden records).
    size_t DeltaSize() const { return placed_.size() + gone_.size() + overrides_.size(); }

    // --- the delta, for walkers over name order -------------------------------------------
    std::span<const PlacedRecord> Placed() const { return placed_; }
    const char16_t* DeltaText() const { return text_.data(); }
    std::u16string_view PlacedKey(const PlacedRecord& p) const {
        return {text_.data() + p.text, p.key_units};
    }
    std::u16string_view PlacedLowerName(const PlacedRecord& p) const {
        return {text_.data() + p.text + 1, p.length};
    }
    // Sorted base record indices that are not at their base place.
    std::span<const int32_t> Gone() const { return gone_; }
    bool IsGone(int32_t base) const;
    std::span<const BaseOverride> Overrides() const { return overrides_; }
    // The base name entries a walk must treat with care, sorted: those with a gone record and
    // those that placed records go before (entry_pos). Every other entry hands out all its
    // records as the base has them, so a walk needs one comparison per entry for the delta.
    std::span<const int32_t> TouchedEntries() const { return touched_; }

    // --- records by id ---------------------------------------------------------------------
    bool IsLive(int32_t id) const;
    bool IsFolder(int32_t id) const;
    int32_t Parent(int32_t id) const;  // -1 none
    PackedTime Time(int32_t id) const;
    SizeCode Size(int32_t id) const;
    RecordKey Key(int32_t id) const;
    uint8_t DriveIndex(int32_t id) const { return static_cast<uint8_t>(DriveIndexOf(Key(id))); }
    uint8_t HiddenMark(int32_t id) const;
    std::u16string_view LowerName(int32_t id) const;
    std::u16string Name(int32_t id) const;
    // The name key ("1"/"2", lower name, 0x1F and capital positions).
    std::u16string NameKey(int32_t id) const;
    // As LoadedDatabase::PathOfRecord and LowerPathOfRecord.
    std::u16string PathOfRecord(int32_t id, bool folder_slash = false) const;
    std::u16string LowerPathOfRecord(int32_t id) const;
    // The placed record of an id, or null.
    const PlacedRecord* FindPlaced(int32_t id) const;

    // --- name order ------------------------------------------------------------------------
    // Calls fn(id) for every live record in name order (base records at their place merged
    // with the placed records by name key; for equal keys the base first).
    template <typename F>
    void ForEachInNameOrder(F&& fn) const;
    // The same order in pieces: run(e0, e1) for the base entries e0 ... e1 - 1 that the delta
    // leaves alone (every record of theirs at its place, in record order, nothing placed
    // between them), at_place(r, e) for each record left at its place in an entry the delta
    // touches, and placed(p) for each placed record.
    template <typename Run, typename AtPlace, typename PlacedFn>
    void ForEachPiece(Run&& run, AtPlace&& at_place, PlacedFn&& placed) const;
    std::vector<int32_t> IdsInNameOrder() const;

  private:
    friend class LiveDatabase;
    friend class LiveWriter;

    const BaseOverride* FindOverride(int32_t base) const;

    std::shared_ptr<const LiveBase> base_;
    std::vector<PlacedRecord> placed_;
    std::vector<char16_t> text_;
    std::vector<int32_t> gone_;
    std::vector<BaseOverride> overrides_;
    std::vector<int32_t> touched_;
    std::vector<std::pair<int32_t, int32_t>> placed_by_id_;  // id -> position in placed_
    int32_t id_limit_ = 0;
    int32_t live_count_ = 0;
};

template <typename Run, typename AtPlace, typename PlacedFn>
void LiveSnapshot::ForEachPiece(Run&& run, AtPlace&& at_place, PlacedFn&& placed) const {
    const LoadedDatabase& db = *base_->db;
    size_t g = 0;  // next gone index
    size_t p = 0;  // next placed record
    size_t t = 0;  // next touched entry
    const int32_t names = db.NameCount();
    int32_t e = 0;
    while (e < names) {
        const int32_t next_touched = t < touched_.size() ? touched_[t] : names;
        if (e < next_touched) {
            run(e, next_touched);
            e = next_touched;
            continue;
        }
        ++t;
        const NameEntry& ne = db.Entry(e);
        const int32_t end = ne.first + ne.count;
        while (p < placed_.size() && placed_[p].entry_pos <= e) {
            placed(placed_[p++]);
        }
        while (g < gone_.size() && gone_[g] < ne.first) {
            ++g;
        }
        for (int32_t r = ne.first; r < end; ++r) {
            if (g < gone_.size() && gone_[g] == r) {
                ++g;
                continue;
            }
            at_place(r, e);
        }
        ++e;
    }
    while (p < placed_.size()) {
        placed(placed_[p++]);
    }
}

template <typename F>
void LiveSnapshot::ForEachInNameOrder(F&& fn) const {
    const LoadedDatabase& db = *base_->db;
    ForEachPiece(
        [&](int32_t e0, int32_t e1) {
            const int32_t end = db.Entry(e1 - 1).first + db.Entry(e1 - 1).count;
            for (int32_t r = db.Entry(e0).first; r < end; ++r) {
                fn(r);
            }
        },
        [&](int32_t r, int32_t) { fn(r); }, [&](const PlacedRecord& p) { fn(p.id); });
}

// What a batch did.
struct ApplyStats {
    int applied = 0;  // changes that changed the database
    int ignored = 0;  // changes that did nothing (see the rules above)
    bool merge_due = false;
};

// What a merge did.
struct MergeStats {
    bool merged = false;         // false: nothing to merge, or the new arrays failed to load
    int32_t records = 0;         // records of the new base
    size_t folded = 0;           // delta entries folded into it
    size_t replayed = 0;         // changes applied while the merge ran, replayed on it
    double build_ms = 0;         // building the new arrays (off the writer's lock)
    double swap_ms = 0;          // replay and publication (under the writer's lock)
    size_t transient_bytes = 0;  // the largest extra memory the merge held at once (estimate)
    DbStatus status;             // of the new arrays' load
};

class LiveDatabase {
  public:
    struct Options {
        // Merge when the delta holds this many entries; 0: 1 % of the records, at least
        // 1,024 and at most 65,536.
        size_t merge_threshold = 0;
        // Start a merge thread by itself when a batch makes one due.
        bool auto_merge = false;
    };

    explicit LiveDatabase(std::shared_ptr<LoadedDatabase> base);
    LiveDatabase(std::shared_ptr<LoadedDatabase> base, Options options);
    // Waits for a running merge.
    ~LiveDatabase();
    LiveDatabase(const LiveDatabase&) = delete;
    LiveDatabase& operator=(const LiveDatabase&) = delete;

    // The newest snapshot; never null. Any thread.
    std::shared_ptr<const LiveSnapshot> Current() const;

    // Applies a batch in order and publishes the result at once. Any thread; batches are
    // applied one at a time.
    ApplyStats Apply(std::span<const ChangeRecord> batch);

    size_t MergeThreshold() const;
    bool MergeDue() const;
    // Folds the current delta into new arrays and publishes them; runs on the caller's
    // thread, while batches go on being applied. One merge at a time (a second call waits).
    // `built`, when given, is handed the new arrays as soon as they are made, before the
    // writer's maps of the new base (which the next batches need, and a reader does not).
    MergeStats Merge(const std::function<void(const std::shared_ptr<LoadedDatabase>&)>& built = {});
    // A merge under way ends at its next step without publishing, and so does every later
    // one: for a database about to go (its index stopping).
    void CancelMerges() { cancel_merges_ = true; }
    // Starts Merge on a thread of its own unless one runs.
    void StartMerge();
    // Waits for a merge started by StartMerge and returns its figures.
    MergeStats WaitMerge();
    // The arrays of the databases the merges made are kept, when those go, for the next
    // merge; this frees them (a quiet spell). Bytes kept now.
    void DropSpare() { spare_->Drop(); }
    size_t SpareBytes() const { return spare_->Bytes(); }

  private:
    void Publish(std::shared_ptr<const LiveSnapshot> s);

    Options options_;
    mutable std::mutex current_lock_;
    std::shared_ptr<const LiveSnapshot> current_;  // guarded by current_lock_

    std::mutex apply_lock_;  // one writer at a time; held by Apply and the merge's swap
    std::unique_ptr<class LiveWriter> writer_;    // guarded by apply_lock_
    bool logging_ = false;                        // guarded by apply_lock_
    std::vector<std::vector<ChangeRecord>> log_;  // guarded by apply_lock_

    const std::shared_ptr<SpareArrays> spare_ = std::make_shared<SpareArrays>();
    std::mutex merge_lock_;  // one merge at a time
    std::mutex thread_lock_;
    std::thread merge_thread_;  // guarded by thread_lock_
    MergeStats last_merge_;     // guarded by thread_lock_
    std::atomic<bool> merging_{false};
    std::atomic<bool> cancel_merges_{false};  // CancelMerges
};

// The new arrays of a snapshot: every live record in name order, renumbered (folders first),
// with the drive table and the database time of the base and every hidden mark. `ids`, when
// given, receives for each new record index the snapshot id it came from. The arrays are
// built directly (one walk for the new numbers, one to fill them): the same database as
// laying the records out as kavo.frs, kavo.nrs and kavo.hid and loading those would give
// (ReloadAsFiles), without the files' copies and checks.
// With `spare`, the arrays are made in its kept memory when it has some, and go back to it
// when the new database goes. Once `cancel` is set, the merge ends at its next step and
// returns null.
std::shared_ptr<LoadedDatabase> MergeSnapshot(const LiveSnapshot& s,
                                              std::vector<int32_t>* ids = nullptr,
                                              DbStatus* status = nullptr,
                                              size_t* transient_bytes = nullptr,
                                              const std::shared_ptr<SpareArrays>& spare = nullptr,
                                              const std::atomic<bool>* cancel = nullptr);
// The database laid out as kavo.frs, kavo.nrs and kavo.hid in memory and loaded from them, with
// every check of the loader: what a save and a load would make of it.
std::shared_ptr<LoadedDatabase> ReloadAsFiles(const LoadedDatabase& db, DbStatus* status = nullptr);

// One record of a database made from scratch (tests, benchmarks, the fuzz target): `parent`
// is the position of its folder in the same list (-1 for a drive root).
struct NewRecord {
    RecordKey key = 0;
    int32_t parent = -1;
    std::u16string name;
    bool is_folder = false;
    SizeCode size = 0;
    PackedTime time = 0;
    uint8_t hidden = 0;
};
// Loads the records as a LoadedDatabase, in name order as a build saves them (records of one
// name key in list order). A parent that is not a folder of the list makes the result empty
// and damaged, as the loader would find such files.
std::shared_ptr<LoadedDatabase> BuildLoadedDatabase(std::span<const NewRecord> records,
                                                    PackedTime database_time = 0,
                                                    DbStatus* status = nullptr);

}  // namespace kavo

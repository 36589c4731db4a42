/*
 * Loads a file-index database from its record file (kavo.frs), name file (kavo.nrs) and
 * hidden-mark list (kavo.hid) into the per-record column arrays of LoadedDatabase, then answers
 * queries over them. Load reads the files, and LoadFromBytes and LoadedDatabaseLoader::Fill check
 * and unpack them; MarkOrphans then hides every record under a root that is not a drive name.
 * Paths are built by walking parent_ upward through name entries, and paths are looked up by
 * walking downward through sorted name ranges. Folder ranks and totals are built lazily on first
 * use under call_once flags. SaveHiddenList merges marks changed through SetHidden and Unhide into
 * the list on disk, measured against saved_marks_, and SpareArrays holds one database's column
 * vectors under a mutex so they can be moved into another.
 */
#include "database/loaded_database.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "base/case_map.h"
#include "base/format.h"
#include "database/database_files.h"
#include "database/db_format.h"
#include "platform/file.h"
#include "platform/file_stream.h"

namespace kavo {

using namespace dbformat;

// Static helper that unpacks checked file bytes straight into the underscore members of a
// LoadedDatabase; Fill does the whole load and calls MarkOrphans once the names and the hidden
// array exist.
class LoadedDatabaseLoader {
  public:
    static DbStatus Fill(LoadedDatabase& db,
                         std::span<const uint8_t> frs,
                         std::span<const uint8_t> nrs,
                         std::span<const uint8_t> hid);

  private:
    static void MarkOrphans(LoadedDatabase& db);
};

namespace {

// A null pointer (a file that could not be read) becomes an empty span, so Fill treats an
// unreadable file and an empty one alike.
std::span<const uint8_t> View(const std::vector<uint8_t>* v) {
    return v ? std::span<const uint8_t>(*v) : std::span<const uint8_t>();
}

// For every record, whether it or an ancestor is marked in `seed`; walks each chain once.
// `state`: 0 unknown, 1 below a seed, 2 not below.
void MarkBelow(std::span<const int32_t> parent,
               const std::vector<uint8_t>& seed,
               std::vector<uint8_t>& state) {
    // Each walk climbs from record i until it meets a record whose state is already known or a
    // seed, then writes the result onto every record it passed, so no chain is climbed twice.
    // Example: parent [-1, 0, 1] with seed [1, 0, 0] gives state [1, 1, 1]; with no seed it gives
    // [2, 2, 2]. Parent chains must end at -1, as the chains checked at load do.
    const size_t n = parent.size();
    state.assign(n, 0);
    std::vector<int32_t> path;
    for (size_t i = 0; i < n; ++i) {
        int32_t r = static_cast<int32_t>(i);
        path.clear();
        uint8_t found = 2;
        while (r >= 0) {
            const size_t u = static_cast<size_t>(r);
            if (state[u] != 0) {
                found = state[u];
                break;
            }
            if (seed[u]) {
                found = 1;
                break;
            }
            path.push_back(r);
            r = parent[u];
        }
        // A seed where the walk stopped is never pushed onto path, so its own state is set here;
        // when i is itself a seed, path is empty and this is the only write.
        if (r >= 0 && seed[static_cast<size_t>(r)]) {
            state[static_cast<size_t>(r)] = 1;
        }
        for (int32_t p : path) {
            state[static_cast<size_t>(p)] = found;
        }
    }
}

}  // namespace

LoadedDatabase::LoadedDatabase() = default;
LoadedDatabase::~LoadedDatabase() = default;

// Nothing in db is written until the parent check passes, except drive slots and time in the
// missing-half branch, so an early failure leaves a default database for LoadFromBytes to discard.
DbStatus LoadedDatabaseLoader::Fill(LoadedDatabase& db,
                                    std::span<const uint8_t> frs_bytes,
                                    std::span<const uint8_t> nrs_bytes,
                                    std::span<const uint8_t> hid_bytes) {
    Frs f;
    DbStatus status = ParseFrs(frs_bytes, f);
    if (!status.Ok()) {
        return status;
    }
    // One half that holds items beside a missing or empty other is a damaged database, not an
    // empty one: showing it as empty would hide the loss, and a reload would put it in place
    // of a good database.
    if (frs_bytes.empty() && nrs_bytes.size() >= 4 && U32(nrs_bytes.data()) != 0) {
        return DbStatus::Damage(Format(
            u"kavo.frs: missing or empty beside the %u names of kavo.nrs", U32(nrs_bytes.data())));
    }
    if (nrs_bytes.empty() && f.record_count != 0) {
        return DbStatus::Damage(Format(
            u"kavo.nrs: missing or empty beside the %u records of kavo.frs", f.record_count));
    }
    // Reached only when both halves are empty, or when one is empty and the other holds no items;
    // this is reported as kMissing, not as damage.
    if (frs_bytes.empty() || nrs_bytes.empty()) {
        // A missing half of an empty database; the drive names of a present kavo.frs still
        // show.
        for (size_t d = 0; d < kDriveSlotCount && f.drive_table; ++d) {
            ReadDriveSlot(f.drive_table + d * kSlotBytes, db.drives_[d]);
            db.drives_[d].display_name = f.drive_names[d];
        }
        db.database_time_ = f.database_time;
        return DbStatus{DbStatus::Code::kMissing, {}};
    }
    uint32_t names = 0, folder_names = 0, folder_records = 0;
    // CheckNrs also yields the total name count, the folder name count and the folder record count
    // used to size the arrays below.
    status = CheckNrs(nrs_bytes, f.record_count, &names, &folder_names, &folder_records);
    if (!status.Ok()) {
        return status;
    }
    const size_t n = f.record_count;
    RecordArray<int32_t> parent(n);
    for (uint32_t i = 0; i < n; ++i) {
        parent[i] = ParentAt(f, i);
    }
    // Parent links are checked against the folder record count before any column is filled, so
    // later walks up parent_ can rely on them.
    status = CheckParents(parent, folder_records);
    if (!status.Ok()) {
        return status;
    }

    db.record_count_ = static_cast<int32_t>(n);
    db.folder_record_count_ = static_cast<int32_t>(folder_records);
    db.folder_name_count_ = static_cast<int32_t>(folder_names);
    db.database_time_ = f.database_time;
    for (size_t d = 0; d < kDriveSlotCount; ++d) {
        ReadDriveSlot(f.drive_table + d * kSlotBytes, db.drives_[d]);
        db.drives_[d].display_name = f.drive_names[d];
    }
    db.parent_ = std::move(parent);
    db.time_.resize(n);
    db.size_.resize(n);
    db.drive_.resize(n);
    db.key_.resize(n);
    // Each record is kRecordBytes wide: the key is read from its first eight bytes, the drive from
    // byte 4, the time from byte 12 and the size code from byte 16.
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = f.records + kRecordBytes * i;
        db.key_[i] = U64(r);
        db.drive_[i] = r[4];
        db.time_[i] = U32(r + 12);
        db.size_[i] = static_cast<SizeCode>(U32(r + 16));
    }

    // Name text: per entry the flag unit, the lower name, a zero, the capital positions.
    size_t units = 0;
    // The first pass only sums the units so text_ is sized once; the second pass writes through a
    // raw pointer that a reallocation would invalidate. Example: a 2-unit name with one capital
    // takes 1 + 2 + 1 + 1 = 5 units.
    ForEachNrsItem(nrs_bytes, f.record_count, [&](const NrsItem& it) {
        units += static_cast<size_t>(it.length) + 2 + it.upper_count;
    });
    db.text_.resize(units);
    db.entries_.resize(names);
    db.name_of_.assign(n, 0);  // items that do not cover a record leave it at entry 0
    char16_t* out = db.text_.data();
    uint32_t e = 0;
    // Same item order as the first pass, so entry e is the e-th item of kavo.nrs and its text
    // offset is where the previous entry ended.
    ForEachNrsItem(nrs_bytes, f.record_count, [&](const NrsItem& it) {
        NameEntry& ne = db.entries_[e];
        ne.text = static_cast<uint32_t>(out - db.text_.data());
        ne.bits = it.bits;
        ne.first = it.first;
        ne.count = it.count;
        ne.length = it.length;
        ne.upper_count = it.upper_count;
        ne.wide = it.wide;
        ne.is_folder = it.IsFolder() ? 1 : 0;
        // The flag unit plus the lower name; wide items give units through Unit, narrow ones widen
        // their key bytes one by one.
        const uint32_t name_units = it.length + 1u;
        if (it.wide) {
            for (uint32_t u = 0; u < name_units; ++u) {
                out[u] = it.Unit(u);
            }
        } else {
            for (uint32_t u = 0; u < name_units; ++u) {
                out[u] = it.key[u];
            }
        }
        out += name_units;
        *out++ = 0;
        // Capital positions sit in the item after the name and its zero, at Unit(length + 2 + u),
        // and are copied in the same layout.
        for (uint32_t u = 0; u < it.upper_count; ++u) {
            *out++ = it.Unit(it.length + 2u + u);
        }
        // The records of one name entry are the contiguous range first..first+count, so every one
        // of them points back to entry e.
        std::fill(db.name_of_.begin() + it.first, db.name_of_.begin() + it.first + it.count,
                  static_cast<int32_t>(e));
        ++e;
    });

    // Value-initialised, so every record starts at mark 0 (shown) before orphan marks and file
    // marks are stored.
    db.hidden_ = std::make_unique<std::atomic<uint8_t>[]>(n);
    // Orphan marks come first, so a flag from kavo.hid overwrites the orphan mark of that record.
    MarkOrphans(db);
    // What the file holds is what later saves measure their changes against (orphan marks,
    // set above and not in the file, are written with the first save).
    for (const HidEntry& h : ParseHid(hid_bytes)) {
        // Out-of-range indices and zero flags are skipped, both for hidden_ and for saved_marks_.
        if (h.index >= 0 && static_cast<size_t>(h.index) < n && h.flag != 0) {
            db.hidden_[static_cast<size_t>(h.index)].store(h.flag, std::memory_order_relaxed);
            db.saved_marks_.push_back(h);
        }
    }
    // Sorted, one entry a record (the last of a damaged file's repeats, as stored above).
    std::stable_sort(db.saved_marks_.begin(), db.saved_marks_.end(),
                     [](const HidEntry& a, const HidEntry& b) { return a.index < b.index; });
    // Collapses repeats after the stable sort: later entries overwrite earlier ones, matching the
    // value that was stored last into hidden_.
    std::vector<HidEntry> marks;
    marks.reserve(db.saved_marks_.size());
    for (const HidEntry& h : db.saved_marks_) {
        if (!marks.empty() && marks.back().index == h.index) {
            marks.back() = h;
        } else {
            marks.push_back(h);
        }
    }
    db.saved_marks_ = std::move(marks);
    return {};
}

// Records with no parent whose lower name is not a letter followed by a colon (such as "c:") are
// seeds; each seed and everything below it is marked kHiddenByUser.
void LoadedDatabaseLoader::MarkOrphans(LoadedDatabase& db) {
    const size_t n = static_cast<size_t>(db.record_count_);
    std::vector<uint8_t> seed(n, 0);
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        if (db.parent_[i] != -1) {
            continue;
        }
        const std::u16string_view name = db.LowerNameOfRecord(static_cast<int32_t>(i));
        // A root named "" or "x" is shorter than two units and counts as an orphan; "c:" and
        // "c:anything" do not.
        if (name.size() < 2 || name[1] != u':') {
            seed[i] = 1;
            any = true;
        }
    }
    // With no orphan roots, the state array and the walk are skipped.
    if (!any) {
        return;
    }
    std::vector<uint8_t> state;
    MarkBelow(db.parent_, seed, state);
    for (size_t i = 0; i < n; ++i) {
        if (state[i] == 1) {
            db.hidden_[i].store(kHiddenByUser, std::memory_order_relaxed);
        }
    }
}

// Always returns a database, never null; status is written only when the pointer is given.
std::unique_ptr<LoadedDatabase> LoadedDatabase::LoadFromBytes(const std::vector<uint8_t>* frs,
                                                              const std::vector<uint8_t>* nrs,
                                                              const std::vector<uint8_t>* hid,
                                                              DbStatus* status) {
    auto db = std::make_unique<LoadedDatabase>();
    DbStatus st = LoadedDatabaseLoader::Fill(*db, View(frs), View(nrs), View(hid));
    // The drive table and time are copied out before the reset, because the fresh object replaces
    // them.
    if (!st.Ok()) {
        // Whatever a failed check left behind is dropped; the drive table of a merely
        // missing half is kept.
        std::array<DriveSlot, kDriveSlotCount> drives = db->drives_;
        const PackedTime time = db->database_time_;
        db = std::make_unique<LoadedDatabase>();
        // Only a damaged load loses the drive table; kMissing and any other non-damage failure
        // keep it along with the database time.
        if (!st.Damaged()) {
            db->drives_ = drives;
            db->database_time_ = time;
        }
    }
    if (status) {
        *status = st;
    }
    return db;
}

std::unique_ptr<LoadedDatabase> LoadedDatabase::Load(const std::u16string& folder,
                                                     DbStatus* status) {
    // A build that replaces the two files between our two reads leaves us a mismatched
    // pair for a moment: such a pair is read again before it is called damaged.
    constexpr int kTries = 3;
    // Only a damaged result is retried, at most kTries times with 200 ms between reads (400 ms at
    // most); any other result returns at once, and the third damaged result is returned as it is.
    for (int attempt = 1;; ++attempt) {
        std::optional<std::vector<uint8_t>> frs = platform::ReadWholeFile(folder + kFrsFileName);
        // Read even without kavo.frs, so that a lone kavo.nrs holding names is seen.
        std::optional<std::vector<uint8_t>> nrs = platform::ReadWholeFile(folder + kNrsFileName);
        std::optional<std::vector<uint8_t>> hid;
        // The hidden list is read only beside a non-empty name file, because Fill gives it no use
        // otherwise.
        if (nrs && !nrs->empty()) {
            hid = platform::ReadWholeFile(folder + kHidFileName);
        }
        DbStatus st;
        std::unique_ptr<LoadedDatabase> db =
            LoadFromBytes(frs ? &*frs : nullptr, nrs ? &*nrs : nullptr, hid ? &*hid : nullptr, &st);
        if (st.Damaged() && attempt < kTries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        if (status) {
            *status = st;
        }
        return db;
    }
}

// Joins the lower name with its capital positions to give the name as stored, with its original
// capitals.
std::u16string LoadedDatabase::EntryName(int32_t n) const {
    return RestoreCapitals(LowerName(n), UpperPositions(n));
}

namespace {

// Builds a path backwards into a 512-unit buffer. Returns the start within the buffer; `cut`
// (may be null) tells whether an ancestor did not fit.
template <typename PartFn>
size_t BuildPath(const LoadedDatabase& db,
                 int32_t r,
                 bool folder_slash,
                 char16_t* buf,
                 PartFn&& part,
                 bool* cut = nullptr) {
    // The path is written backwards from the end: the terminator sits at the last unit and each
    // part is placed before the one written last.
    size_t pos = kPathBufferUnits - 1;  // one unit kept free, as in a terminated buffer
    buf[pos] = 0;
    // A trailing backslash marks a folder and is placed before any name.
    if (folder_slash && db.IsFolder(r)) {
        buf[--pos] = u'\\';
    }
    int32_t cur = r;
    bool first = true;
    size_t guard = 0;
    // The guard caps the walk at RecordCount() + 1 steps even if a chain does not end.
    while (cur >= 0 && guard++ <= static_cast<size_t>(db.RecordCount())) {
        const int32_t e = db.NameEntryOf(cur);
        const size_t len = db.Entry(e).length;
        // Every part after the first needs one more unit for the backslash that separates it from
        // the part written before it.
        const size_t need = len + (first ? 0 : 1);
        // Because the test is strict, a part can fill the buffer down to position 0. Example: with
        // 512 units, a 511-unit leaf name fits and leaves pos 0.
        if (need > pos) {
            if (cut) {
                *cut = true;
            }
            break;  // the next part does not fit: keep what was built
        }
        if (!first) {
            buf[--pos] = u'\\';
        }
        pos -= len;
        // part must write exactly len units at dst, with no terminator, since the next unit
        // belongs to the separator or to the name already written.
        part(e, buf + pos);
        first = false;
        cur = db.Parent(cur);
    }
    return pos;
}

}  // namespace

std::u16string LoadedDatabase::PathOfRecord(int32_t r, bool folder_slash) const {
    if (r < 0 || r >= record_count_) {
        return {};
    }
    char16_t buf[kPathBufferUnits];
    bool cut = false;
    const size_t pos = BuildPath(
        *this, r, folder_slash, buf,
        [this](int32_t e, char16_t* dst) {
            const std::u16string_view lower = LowerName(e);
            std::memcpy(dst, lower.data(), lower.size() * sizeof(char16_t));
            // Capital positions are 1-based offsets into the name; any outside 1..length is
            // ignored, not written.
            for (char16_t p : UpperPositions(e)) {
                if (p >= 1 && p <= lower.size()) {
                    dst[p - 1] = UpperUnit(dst[p - 1]);
                }
            }
        },
        &cut);
    // A cut path starts with kCutPathMark, followed by the part that did fit, which ends at the
    // record.
    std::u16string path = cut ? std::u16string(kCutPathMark) : std::u16string();
    // The length leaves out the terminator at the last unit of the buffer.
    path.append(buf + pos, kPathBufferUnits - 1 - pos);
    return path;
}

std::u16string LoadedDatabase::LowerPathOfRecord(int32_t r) const {
    if (r < 0 || r >= record_count_) {
        return {};
    }
    char16_t buf[kPathBufferUnits];
    // Always with the folder slash and without capitals; a path that does not fit is cut silently,
    // without the mark.
    const size_t pos = BuildPath(*this, r, true, buf, [this](int32_t e, char16_t* dst) {
        const std::u16string_view lower = LowerName(e);
        std::memcpy(dst, lower.data(), lower.size() * sizeof(char16_t));
    });
    return std::u16string(buf + pos, kPathBufferUnits - 1 - pos);
}

int32_t LoadedDatabase::RootOfRecord(int32_t r) const {
    if (r < 0 || r >= record_count_) {
        return -1;
    }
    // Parent chains were checked at load: they end.
    while (parent_[static_cast<size_t>(r)] >= 0) {
        r = parent_[static_cast<size_t>(r)];
    }
    return r;
}

std::u16string_view LoadedDatabase::ExtensionOfRecord(int32_t r) const {
    if (IsFolder(r)) {
        return {};
    }
    const std::u16string_view name = LowerNameOfRecord(r);
    // The last dot wins: "a.tar.gz" gives "gz", ".profile" gives "profile", and a name ending in a
    // dot gives an empty view.
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos) {
        return {};
    }
    return name.substr(dot + 1);
}

size_t LoadedDatabase::AncestorChain(int32_t r, std::array<int32_t, kMaxChainDepth>& chain) const {
    if (r < 0 || r >= record_count_) {
        return 0;
    }
    size_t depth = 0;
    // The first walk counts the levels including r itself; the second skips the levels nearest r
    // when there are too many.
    for (int32_t c = r; c >= 0; c = parent_[static_cast<size_t>(c)]) {
        ++depth;
    }
    // Deeper than the buffer: skip the levels nearest the record.
    int32_t c = r;
    for (size_t skip = depth > kMaxChainDepth ? depth - kMaxChainDepth : 0; skip > 0; --skip) {
        c = parent_[static_cast<size_t>(c)];
    }
    // Fills the chain from the end back to the start, so chain[0] is the root's name entry and the
    // last slot is the entry nearest r. Example: depth 5 with room for 3 skips r and its parent,
    // then stores root, the root's child, and r's grandparent. The chain holds name entries, not
    // records.
    const size_t count = std::min(depth, kMaxChainDepth);
    for (size_t i = count; i > 0; --i) {
        chain[i - 1] = name_of_[static_cast<size_t>(c)];
        c = parent_[static_cast<size_t>(c)];
    }
    return count;
}

// Folder records are records 0..folder_record_count_-1, and each folder's parent is a folder, so
// all arrays here are sized by the folder count only.
void LoadedDatabase::BuildFolderRanks() const {
    const size_t folders = static_cast<size_t>(folder_record_count_);
    folder_ranks_.assign(folders, 0);
    // Children of each folder in record order, which is name-entry order.
    std::vector<uint32_t> start(folders + 1, 0);
    // Counting pass: start[p+1] counts the children of p, and the prefix sums below turn these
    // counts into each folder's first slot in child.
    for (size_t i = 0; i < folders; ++i) {
        const int32_t p = parent_[i];
        if (p >= 0) {
            ++start[static_cast<size_t>(p) + 1];
        }
    }
    for (size_t i = 0; i < folders; ++i) {
        start[i + 1] += start[i];
    }
    std::vector<uint32_t> child(start[folders]);
    // fill is each folder's write cursor into child; children land in increasing record order.
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < folders; ++i) {
        const int32_t p = parent_[i];
        if (p >= 0) {
            child[fill[static_cast<size_t>(p)]++] = static_cast<uint32_t>(i);
        }
    }
    // Preorder from the roots: an ancestor before its descendants, siblings by name entry,
    // which is the order of the ancestor chains.
    uint32_t next = 1;  // 0 is the empty chain of records without a parent
    std::vector<std::pair<uint32_t, uint32_t>> stack;  // folder, next child position
    for (size_t root = 0; root < folders; ++root) {
        if (parent_[root] >= 0) {
            continue;
        }
        folder_ranks_[root] = next++;
        stack.push_back({static_cast<uint32_t>(root), start[root]});
        while (!stack.empty()) {
            // f and pos refer into the stack's last element, so pos is advanced before push_back
            // can move the vector, and neither is used after it.
            auto& [f, pos] = stack.back();
            if (pos == start[f + 1]) {
                stack.pop_back();
                continue;
            }
            const uint32_t c = child[pos++];
            folder_ranks_[c] = next++;
            stack.push_back({c, start[c]});
        }
    }
}

// Compares the ranks of the two records' parents, so records in the same folder compare equal and
// records without a parent sort first with rank 0. Both indices must be valid records.
int LoadedDatabase::CompareFolderPaths(int32_t a, int32_t b) const {
    std::call_once(ranks_once_, [this] { BuildFolderRanks(); });
    // Preorder ranks put every folder after its ancestors and siblings in name-entry order, so
    // comparing the ranks of two parents orders their folder paths.
    auto rank = [this](int32_t r) -> uint32_t {
        const int32_t p = parent_[static_cast<size_t>(r)];
        return p < 0 ? 0 : folder_ranks_[static_cast<size_t>(p)];
    };
    const uint32_t ra = rank(a);
    const uint32_t rb = rank(b);
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

void LoadedDatabase::BuildFolderTotals() const {
    const size_t folders = static_cast<size_t>(folder_record_count_);
    folder_sizes_.assign(folders, 0);
    folder_files_.assign(folders, 0);
    // Only non-folder records (indices from the folder count upward) add their size and a count of
    // one to their direct parent.
    for (size_t i = folders; i < static_cast<size_t>(record_count_); ++i) {
        const int32_t p = parent_[i];
        if (p >= 0) {
            folder_sizes_[static_cast<size_t>(p)] += SizeCodeToBytes(size_[i]);
            ++folder_files_[static_cast<size_t>(p)];
        }
    }
    // Children before parents: reverse preorder.
    std::call_once(ranks_once_, [this] { BuildFolderRanks(); });
    // Inverts the ranks; rank 0 is never given to a folder, so slot 0 stays unused, and a slot
    // left at UINT32_MAX has no folder.
    std::vector<uint32_t> by_rank(folders + 1, UINT32_MAX);
    for (size_t i = 0; i < folders; ++i) {
        by_rank[folder_ranks_[i]] = static_cast<uint32_t>(i);
    }
    // Walking from the highest rank down handles every folder before its parent, so each subtotal
    // is complete when it is added upward. Example: root A (rank 1) with child B (rank 2) holding
    // a 10-byte file: k = 2 adds 10 to A, and k = 1 finds A has no parent.
    for (size_t k = folders + 1; k-- > 1;) {
        const uint32_t f = by_rank[k];
        if (f == UINT32_MAX) {
            continue;
        }
        const int32_t p = parent_[f];
        if (p >= 0) {
            folder_sizes_[static_cast<size_t>(p)] += folder_sizes_[f];
            folder_files_[static_cast<size_t>(p)] += folder_files_[f];
        }
    }
}

// Out-of-range folders return 0 without building the totals; the first valid call builds all
// totals once, and later calls on any thread read them.
int64_t LoadedDatabase::FolderSize(int32_t folder) const {
    if (folder < 0 || folder >= folder_record_count_) {
        return 0;
    }
    std::call_once(totals_once_, [this] { BuildFolderTotals(); });
    return folder_sizes_[static_cast<size_t>(folder)];
}

std::span<const int64_t> LoadedDatabase::FolderSizes() const {
    std::call_once(totals_once_, [this] { BuildFolderTotals(); });
    return folder_sizes_;
}

uint32_t LoadedDatabase::FolderFileCount(int32_t folder) const {
    if (folder < 0 || folder >= folder_record_count_) {
        return 0;
    }
    std::call_once(totals_once_, [this] { BuildFolderTotals(); });
    return folder_files_[static_cast<size_t>(folder)];
}

// A folder passes its mark to every record below it (a full walk of all records for each call);
// the generation counter is bumped after each change.
void LoadedDatabase::SetHidden(int32_t r, uint8_t mark) {
    if (r < 0 || r >= record_count_) {
        return;
    }
    hidden_[static_cast<size_t>(r)].store(mark, std::memory_order_relaxed);
    if (IsFolder(r)) {
        const size_t n = static_cast<size_t>(record_count_);
        std::vector<uint8_t> seed(n, 0);
        seed[static_cast<size_t>(r)] = 1;
        std::vector<uint8_t> state;
        MarkBelow(parent_, seed, state);
        for (size_t i = 0; i < n; ++i) {
            if (state[i] == 1) {
                hidden_[i].store(mark, std::memory_order_relaxed);
            }
        }
    }
    mark_generation_.fetch_add(1, std::memory_order_acq_rel);
}

// Clears r only: records that were hidden through a folder keep their marks.
void LoadedDatabase::Unhide(int32_t r) {
    if (r >= 0 && r < record_count_) {
        hidden_[static_cast<size_t>(r)].store(0, std::memory_order_relaxed);
        mark_generation_.fetch_add(1, std::memory_order_acq_rel);
    }
}

namespace {

// The index in `folder`'s kavo.frs of each key of `keys` (-1 for a key the file does not hold),
// and the file's record count; nullopt when the file cannot be read. Reads the records in
// pieces: a large database is never held twice.
std::optional<std::vector<int32_t>> FileIndicesOfKeys(const std::u16string& folder,
                                                      const std::vector<RecordKey>& keys,
                                                      int32_t* file_count) {
    // The header is kRecordsOffset bytes with the record count at offset 4; the records follow it
    // directly.
    platform::FileStream in;
    if (!in.Open(folder + kFrsFileName)) {
        return std::nullopt;
    }
    uint8_t header[kRecordsOffset];
    if (in.Read(header, sizeof header) != static_cast<ptrdiff_t>(sizeof header)) {
        return std::nullopt;
    }
    const uint32_t count = U32(header + 4);
    if (count > static_cast<uint32_t>(INT32_MAX)) {
        return std::nullopt;
    }
    *file_count = static_cast<int32_t>(count);
    std::vector<std::pair<RecordKey, size_t>> wanted;
    for (size_t k = 0; k < keys.size(); ++k) {
        wanted.emplace_back(keys[k], k);
    }
    // Sorted (key, position) pairs let each file key find all its requests with one lower_bound; a
    // key asked for twice gets the same index in both positions.
    std::sort(wanted.begin(), wanted.end());
    std::vector<int32_t> at(keys.size(), -1);
    size_t found = 0;
    constexpr size_t kChunk = 65536;
    std::vector<uint8_t> buf(kChunk * kRecordBytes);
    // Keys are unique: the read ends once every key is found.
    for (uint32_t first = 0; first < count && found < wanted.size();) {
        const size_t n = std::min<size_t>(kChunk, count - first);
        if (in.Read(buf.data(), n * kRecordBytes) != static_cast<ptrdiff_t>(n * kRecordBytes)) {
            return std::nullopt;
        }
        for (size_t i = 0; i < n; ++i) {
            const RecordKey key = U64(buf.data() + i * kRecordBytes);
            auto it = std::lower_bound(wanted.begin(), wanted.end(),
                                       std::pair<RecordKey, size_t>(key, 0));
            for (; it != wanted.end() && it->first == key; ++it) {
                // found counts positions filled for the first time, so a key met again in the file
                // moves its index without counting twice.
                found += at[it->second] < 0 ? 1 : 0;
                at[it->second] = static_cast<int32_t>(first + i);
            }
        }
        first += static_cast<uint32_t>(n);
    }
    return at;
}

}  // namespace

bool LoadedDatabase::SaveHiddenList(const std::u16string& folder) const {
    // now is built in increasing index order, sorted and unique like saved_marks_, which the merge
    // below requires.
    std::vector<HidEntry> now;
    for (int32_t i = 0; i < record_count_; ++i) {
        const uint8_t m = HiddenMark(i);
        if (m != 0) {
            now.push_back({i, m});
        }
    }
    // The changes of this database since its last save: (record, mark), 0 for shown again.
    std::vector<HidEntry> changes;
    auto by_index = [](const HidEntry& a, const HidEntry& b) { return a.index < b.index; };
    size_t a = 0;  // in saved_marks_
    size_t b = 0;  // in now
    // Merge of two sorted lists. Example: saved {(2,1),(5,1)} and now {(5,2),(7,1)} give changes
    // {(2,0),(5,2),(7,1)}.
    while (a < saved_marks_.size() || b < now.size()) {
        if (b == now.size() || (a < saved_marks_.size() && by_index(saved_marks_[a], now[b]))) {
            changes.push_back({saved_marks_[a++].index, 0});  // shown again here
        } else if (a == saved_marks_.size() || by_index(now[b], saved_marks_[a])) {
            changes.push_back(now[b++]);  // hidden here
        } else {
            if (saved_marks_[a].flag != now[b].flag) {
                changes.push_back(now[b]);
            }
            ++a;
            ++b;
        }
    }
    // The list on disk numbers the records of the files. A database the live index folded
    // numbers them otherwise: its changes are found in the files by their keys (a record the
    // files do not hold yet gets its mark there with the next build that saves it).
    int32_t file_count = record_count_;
    // With no changes, there is nothing to look up or write, so now is taken as saved and the file
    // is left as it is.
    if (renumbered_) {
        if (changes.empty()) {
            saved_marks_ = std::move(now);
            return true;
        }
        std::vector<RecordKey> keys;
        keys.reserve(changes.size());
        for (const HidEntry& h : changes) {
            keys.push_back(Key(h.index));
        }
        const std::optional<std::vector<int32_t>> at = FileIndicesOfKeys(folder, keys, &file_count);
        if (!at) {
            // saved_marks_ is left as it was, so the same changes are found again by the next
            // save.
            return false;  // the changes are still to be saved
        }
        std::vector<HidEntry> in_files;
        for (size_t k = 0; k < changes.size(); ++k) {
            if ((*at)[k] >= 0) {
                in_files.push_back({(*at)[k], changes[k].flag});
            }
        }
        changes = std::move(in_files);
    }
    // The marks on disk (another window of the same database may have saved some), with the
    // changes of this one applied.
    std::map<int32_t, uint8_t> merged;
    // A missing or unreadable list starts the merge empty; indices outside the file's record count
    // and zero flags are dropped.
    if (const auto bytes = platform::ReadWholeFile(folder + kHidFileName)) {
        for (const HidEntry& h : ParseHid(*bytes)) {
            if (h.index >= 0 && h.index < file_count && h.flag != 0) {
                merged[h.index] = h.flag;
            }
        }
    }
    // Flag 0 erases a mark, any other flag sets it; the map keeps the result sorted and unique by
    // index.
    for (const HidEntry& h : changes) {
        if (h.flag == 0) {
            merged.erase(h.index);
        } else {
            merged[h.index] = h.flag;
        }
    }
    std::vector<HidEntry> entries;
    entries.reserve(merged.size());
    for (const auto& [index, flag] : merged) {
        entries.push_back({index, flag});
    }
    if (!WriteHiddenEntries(folder, entries)) {
        return false;
    }
    // saved_marks_ keeps this database's own indices, not file indices, and moves forward only
    // after a successful write.
    saved_marks_ = std::move(now);
    return true;
}

bool LoadedDatabase::WriteHiddenEntries(const std::u16string& folder,
                                        const std::vector<HidEntry>& entries) {
    if (entries.empty()) {
        // Nothing is hidden any more: a list left from before would hide the records again
        // at the next load.
        const std::u16string path = folder + kHidFileName;
        // An absent file already counts as success; otherwise the result is that of the removal.
        return !platform::FileExists(path) || platform::RemoveFile(path);
    }
    const std::vector<uint8_t> bytes = MakeHid(entries);
    return platform::WriteWholeFile(folder + kHidFileName, bytes.data(), bytes.size());
}

const std::u16string& LoadedDatabase::DriveDisplayName(char16_t letter) const {
    static const std::u16string kNone;
    // Letters are upper-cased before the range test; anything outside A to Z gets a static empty
    // string, so the returned reference stays valid.
    const char16_t u = UpperUnit(letter);
    if (u < u'A' || u > u'Z') {
        return kNone;
    }
    return drives_[static_cast<size_t>(u - u'A')].display_name;
}

std::pair<int32_t, int32_t> LoadedDatabase::FindNameEntries(std::u16string_view lower_name,
                                                            bool folders) const {
    // Folder name entries occupy [0, folder_name_count_) and file entries the rest; each range
    // must be sorted by lower name for the binary search.
    const int32_t lo = folders ? 0 : folder_name_count_;
    const int32_t hi = folders ? folder_name_count_ : NameCount();
    auto less = [this](int32_t e, std::u16string_view v) { return LowerName(e) < v; };
    int32_t a = lo, b = hi;
    while (a < b) {  // first entry not less than the name
        const int32_t m = a + (b - a) / 2;
        if (less(m, lower_name)) {
            a = m + 1;
        } else {
            b = m;
        }
    }
    // Returns the half-open range of entries equal to the name, or an empty range starting where
    // the name would be when there is none.
    int32_t end = a;
    while (end < hi && LowerName(end) == lower_name) {
        ++end;
    }
    return {a, end};
}

// Matching is on lower-cased components, starting among records with no parent. Example:
// "C:\Windows\" becomes "c:\windows", finds the root named "c:", then its child "windows".
int32_t LoadedDatabase::RecordOfPath(std::u16string_view path, bool files_too) const {
    std::u16string lower = Lower(path);
    while (!lower.empty() && lower.back() == u'\\') {
        lower.pop_back();
    }
    if (lower.empty()) {
        return -1;
    }
    int32_t current = -1;
    size_t pos = 0;
    while (pos <= lower.size()) {
        size_t end = lower.find(u'\\', pos);
        if (end == std::u16string::npos) {
            end = lower.size();
        }
        const std::u16string_view part = std::u16string_view(lower).substr(pos, end - pos);
        const bool last = end == lower.size();
        int32_t found = -1;
        // Only folders are searched, except for the last component, which also searches file
        // entries when files_too is set.
        for (int pass = 0; pass < (last && files_too ? 2 : 1) && found < 0; ++pass) {
            const auto [first, stop] = FindNameEntries(part, pass == 0);
            for (int32_t e = first; e < stop && found < 0; ++e) {
                const NameEntry& ne = Entry(e);
                for (int32_t k = ne.first; k < ne.first + ne.count; ++k) {
                    // Several records can share one name entry; the one whose parent is the record
                    // matched so far is chosen.
                    if (parent_[static_cast<size_t>(k)] == current) {
                        found = k;
                        break;
                    }
                }
            }
        }
        if (found < 0) {
            return -1;
        }
        current = found;
        // After the last component, pos is one past the end, which ends the loop.
        pos = end + 1;
    }
    return current;
}

// Estimate from vector capacities; text_ is left out, hidden marks count one byte per record, and
// drive_ counts one byte per element.
size_t LoadedDatabase::ResidentBytesWithoutNames() const {
    size_t b = sizeof(*this);
    b += parent_.capacity() * sizeof(int32_t) + time_.capacity() * sizeof(PackedTime) +
         size_.capacity() * sizeof(SizeCode) + drive_.capacity() +
         key_.capacity() * sizeof(RecordKey) + name_of_.capacity() * sizeof(int32_t);
    b += static_cast<size_t>(record_count_);  // hidden marks
    b += entries_.capacity() * sizeof(NameEntry);
    b += folder_sizes_.capacity() * sizeof(int64_t) + folder_files_.capacity() * sizeof(uint32_t) +
         folder_ranks_.capacity() * sizeof(uint32_t);
    for (const DriveSlot& d : drives_) {
        b += d.display_name.capacity() * sizeof(char16_t);
    }
    return b;
}

// Both halves are needed for a database; AnyDatabaseFilePresent also reports a lone half, which
// Load calls damaged when it holds items.
bool DatabasePresent(const std::u16string& folder) {
    return platform::FileExists(folder + kFrsFileName) &&
           platform::FileExists(folder + kNrsFileName);
}

bool AnyDatabaseFilePresent(const std::u16string& folder) {
    return platform::FileExists(folder + kFrsFileName) ||
           platform::FileExists(folder + kNrsFileName);
}

}  // namespace kavo

namespace kavo {

// The first kept set wins: when arrays are already held, db keeps its own and nothing moves.
void SpareArrays::Keep(LoadedDatabase& db) {
    std::lock_guard<std::mutex> l(lock_);
    if (kept_) {
        return;
    }
    auto a = std::make_unique<Arrays>();
    a->parent = std::move(db.parent_);
    a->time = std::move(db.time_);
    a->size = std::move(db.size_);
    a->drive = std::move(db.drive_);
    a->key = std::move(db.key_);
    a->name_of = std::move(db.name_of_);
    a->entries = std::move(db.entries_);
    a->text = std::move(db.text_);
    kept_ = std::move(a);
}

// The holder is taken under the lock and the vectors are moved into db after it is released; false
// when nothing was kept.
bool SpareArrays::TakeInto(LoadedDatabase& db) {
    std::unique_ptr<Arrays> a;
    {
        std::lock_guard<std::mutex> l(lock_);
        a = std::move(kept_);
    }
    if (!a) {
        return false;
    }
    db.parent_ = std::move(a->parent);
    db.time_ = std::move(a->time);
    db.size_ = std::move(a->size);
    db.drive_ = std::move(a->drive);
    db.key_ = std::move(a->key);
    db.name_of_ = std::move(a->name_of);
    db.entries_ = std::move(a->entries);
    db.text_ = std::move(a->text);
    return true;
}

void SpareArrays::Drop() {
    // a is declared before the lock guard, so the arrays are freed after the guard has released
    // the lock.
    std::unique_ptr<Arrays> a;
    std::lock_guard<std::mutex> l(lock_);
    a = std::move(kept_);
}

// Sums the capacities of every kept vector, names included, or 0 when nothing is kept.
size_t SpareArrays::Bytes() const {
    std::lock_guard<std::mutex> l(lock_);
    if (!kept_) {
        return 0;
    }
    const Arrays& a = *kept_;
    return a.parent.capacity() * sizeof(int32_t) + a.time.capacity() * sizeof(PackedTime) +
           a.size.capacity() * sizeof(SizeCode) + a.drive.capacity() +
           a.key.capacity() * sizeof(RecordKey) + a.name_of.capacity() * sizeof(int32_t) +
           a.entries.capacity() * sizeof(NameEntry) + a.text.capacity() * sizeof(char16_t);
}

}  // namespace kavo

/*
 * Loads the record file and the name file into a RecordStore and writes the store back,
 * renumbering the records and the hidden list. Loading checks both files as a pair, then fills the
 * pool so that record i sits in pool slot i with index i, builds the name map and the folder
 * directory, and remembers the loaded count. Saving walks the name map in key order to number the
 * records afresh, writes the name file and then the record file with parents turned from keys into
 * new indices, commits both, and remaps hidden entries through each loaded slot's new index.
 * RecordStoreAccess gives both paths their access to the store's private members.
 */
#include "database/database_files.h"

#include <chrono>
#include <cstring>

#include "database/db_format.h"
#include "platform/file.h"
#include "platform/file_prefix.h"
#include "platform/system.h"
#include "process/status_out.h"

namespace kavo {

using namespace dbformat;

class RecordStoreAccess {
  public:
    explicit RecordStoreAccess(RecordStore& s) : s_(s) {}
    std::vector<FileRecord>& Pool() { return s_.pool_; }
    RecordStore::NameMap& Names() { return s_.names_; }
    std::unordered_map<RecordKey, uint32_t>& Directory() { return s_.directory_; }
    void SetCount(int32_t n) { s_.record_count_ = n; }
    void SetLoaded(const std::u16string& folder) {
        s_.loaded_ = true;
        s_.folder_ = folder;
    }
    const std::u16string& Folder() const { return s_.folder_; }
    // Atomic exchange: only the call that first flips the flag to true gets true, so concurrent
    // saves leave just one running.
    bool BeginSave() { return !s_.saved_.exchange(true); }
    // Marks every loaded record as present; the list is sized to the loaded count, which bounds
    // the old indices NewIndexOfLoaded accepts.
    void SetLoadedCount(int32_t n) {
        s_.loaded_count_ = n;
        s_.loaded_gone_.assign(static_cast<size_t>(n), false);
    }
    // The new index of the record that had `old_index` at load, or -1 when it is gone.
    int32_t NewIndexOfLoaded(int32_t old_index) const {
        if (old_index < 0 || old_index >= s_.loaded_count_ ||
            s_.loaded_gone_[static_cast<size_t>(old_index)]) {
            return -1;
        }
        // Works because a loaded record keeps pool slot old_index, and a save rewrites that slot's
        // index to the record's saved position.
        return s_.pool_[static_cast<size_t>(old_index)].index;
    }

  private:
    RecordStore& s_;
};

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

std::span<const uint8_t> View(const std::vector<uint8_t>* v) {
    // Null becomes an empty span, which CheckPair treats as a missing file.
    return v ? std::span<const uint8_t>(*v) : std::span<const uint8_t>();
}

// Fills the store from checked files; both have passed their checks.
void FillStore(RecordStore& store, const Frs& f, std::span<const uint8_t> nrs) {
    RecordStoreAccess a(store);
    // The header is copied as stored, so the bytes the save carries over come back unchanged.
    std::memcpy(store.Header().data(), f.header, kHeaderBytes);
    for (size_t d = 0; d < kDriveSlotCount; ++d) {
        DriveSlot& slot = store.Drive(static_cast<uint32_t>(d));
        ReadDriveSlot(f.drive_table + d * kSlotBytes, slot);
        slot.display_name = f.drive_names[d];
    }
    // Files of the earlier format have no volume table, so the volume slots are not touched.
    if (f.volume_table) {
        for (size_t v = 0; v < kVolumeSlotCount; ++v) {
            ReadVolumeSlot(f.volume_table + v * kSlotBytes, store.Volume(static_cast<uint32_t>(v)));
        }
    }
    const uint32_t n = f.record_count;
    std::vector<FileRecord>& pool = a.Pool();
    pool.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        FileRecord& r = pool[i];
        r.key = RecordKeyAt(f, i);
        r.index = static_cast<int32_t>(i);
        r.time = TimeAt(f, i);
        r.size = SizeAt(f, i);
    }
    // A second pass, because a record's parent may come later in the file than the record; a
    // negative parent index means no parent and is stored as key 0.
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t p = ParentAt(f, i);
        pool[i].parent_key = p >= 0 ? pool[static_cast<size_t>(p)].key : 0;
    }
    a.Directory().reserve(n / 4);
    RecordStore::NameMap& names = a.Names();
    std::u16string key;
    // Each name item owns the contiguous record range first..first+count-1; folder names also put
    // each of their records into the directory by key.
    ForEachNrsItem(nrs, n, [&](const NrsItem& it) {
        key.resize(it.key_units);
        for (uint32_t u = 0; u < it.key_units; ++u) {
            key[u] = it.Unit(u);
        }
        NameRecord rec;
        rec.bits = it.bits;
        rec.wide = it.wide;
        rec.length = it.length;
        rec.upper_count = it.upper_count;
        rec.records.resize(static_cast<size_t>(it.count));
        for (int32_t k = 0; k < it.count; ++k) {
            rec.records[static_cast<size_t>(k)] = static_cast<uint32_t>(it.first + k);
        }
        if (it.IsFolder()) {
            for (uint32_t slot : rec.records) {
                a.Directory()[pool[slot].key] = slot;
            }
        }
        // Hinting at the end makes each insert cheap when items arrive in key order, as the save
        // writes them.
        names.emplace_hint(names.end(), key, std::move(rec));
    });
    a.SetCount(static_cast<int32_t>(n));
    // The loaded count fixes the range of old indices the hidden list can be remapped from.
    a.SetLoadedCount(static_cast<int32_t>(n));
}

struct CheckedPair {
    DbStatus status;
    Frs frs;
};

CheckedPair CheckPair(std::span<const uint8_t> frs, std::span<const uint8_t> nrs) {
    CheckedPair c;
    c.status = ParseFrs(frs, c.frs);
    if (!c.status.Ok()) {
        return c;
    }
    // Checked after ParseFrs, so a parse error of kavo.frs is reported before an empty file turns
    // into kMissing.
    if (frs.empty() || nrs.empty()) {
        c.status.code = DbStatus::Code::kMissing;
        return c;
    }
    uint32_t names = 0, folder_names = 0, folder_records = 0;
    c.status = CheckNrs(nrs, c.frs.record_count, &names, &folder_names, &folder_records);
    if (!c.status.Ok()) {
        return c;
    }
    // Parents are gathered as indices and checked against the folder-record count taken from the
    // name file.
    std::vector<int32_t> parents(c.frs.record_count);
    for (uint32_t i = 0; i < c.frs.record_count; ++i) {
        parents[i] = ParentAt(c.frs, i);
    }
    c.status = CheckParents(parents, folder_records);
    return c;
}

}  // namespace

DbStatus LoadRecordStoreFromBytes(RecordStore& store,
                                  const std::vector<uint8_t>* frs,
                                  const std::vector<uint8_t>* nrs) {
    store.Clear();
    CheckedPair c = CheckPair(View(frs), View(nrs));
    if (c.status.Ok()) {
        // On failure the store stays cleared.
        FillStore(store, c.frs, View(nrs));
    }
    return c.status;
}

namespace {

// A file that exists but cannot be read is not a missing one.
DbStatus Unreadable(const std::u16string& path) {
    const bool there = platform::FileExists(path);
    // The path goes into the reason only when the file exists.
    return {there ? DbStatus::Code::kUnreadable : DbStatus::Code::kMissing, there ? path : u""};
}

}  // namespace

DbStatus LoadRecordStore(const std::u16string& folder, RecordStore& store) {
    BuildLog(u"Openning database..");
    store.Clear();
    RecordStoreAccess(store).SetLoaded(folder);
    const std::u16string frs_path = folder + kFrsFileName;
    const std::u16string nrs_path = folder + kNrsFileName;
    // A missing file is created empty, as the first build of a new folder expects.
    for (const std::u16string* p : {&frs_path, &nrs_path}) {
        if (!platform::FileExists(*p)) {
            platform::WriteWholeFile(*p, "", 0);
        }
    }

    StatusOut(u"Loading file records..");
    Clock::time_point t0 = Clock::now();
    std::optional<std::vector<uint8_t>> frs = platform::ReadWholeFile(frs_path);
    Frs f;
    // A failed read is sorted by Unreadable into missing or unreadable; the name file is read only
    // when the record file parsed.
    DbStatus status = frs ? ParseFrs(View(&*frs), f) : Unreadable(frs_path);
    StatusOut(u"File records loaded (%d ms)\n", MsSince(t0));

    StatusOut(u"Loading name records..");
    t0 = Clock::now();
    std::optional<std::vector<uint8_t>> nrs;
    if (status.Ok()) {
        nrs = platform::ReadWholeFile(nrs_path);
        // CheckPair parses kavo.frs again together with the name file; a null name buffer gives
        // kMissing, which the next line replaces with the read failure's own code.
        CheckedPair c = CheckPair(View(&*frs), View(nrs ? &*nrs : nullptr));
        status = nrs ? c.status : Unreadable(nrs_path);
        if (status.Ok()) {
            FillStore(store, c.frs, View(&*nrs));
        }
    }
    StatusOut(u"Name records loaded (%d ms)", MsSince(t0));
    if (status.Damaged()) {
        StatusOut(u"The database is damaged (%s); it will be built again.", status.reason);
        BuildLog(u"The database is damaged (%s); it will be built again.", status.reason);
    }
    // An unreadable database empties the store, so nothing partly filled remains in it.
    if (status.Unreadable()) {
        store.Clear();
        StatusOut(u"ERROR: the database could not be read (%s); it is left as it is.",
                  status.reason);
        BuildLog(u"ERROR: the database could not be read (%s); it is left as it is.",
                 status.reason);
    }
    // Set again after any Clear above, so the store leaves marked loaded with this folder.
    RecordStoreAccess(store).SetLoaded(folder);
    BuildLog(u"Database opened.");
    return status;
}

namespace {

// Carries the user's hidden entries over to the new record indices.
bool RewriteHiddenList(RecordStoreAccess& a) {
    const std::u16string path = a.Folder() + kHidFileName;
    std::optional<std::vector<uint8_t>> bytes = platform::ReadWholeFile(path);
    // No hidden list: nothing to carry over, counted as success.
    if (!bytes) {
        return true;
    }
    std::vector<HidEntry> entries = ParseHid(*bytes);
    std::vector<HidEntry> kept;
    kept.reserve(entries.size());
    for (const HidEntry& e : entries) {
        if (e.flag != kHiddenByUser) {
            continue;  // deleted through the program: gone after a build
        }
        const int32_t now = a.NewIndexOfLoaded(e.index);
        if (now >= 0) {
            kept.push_back({now, kHiddenByUser});
        }
    }
    // With no entry left the file is removed rather than written empty.
    if (kept.empty()) {
        platform::RemoveFile(path);
        return true;
    }
    const std::vector<uint8_t> out = MakeHid(kept);
    return platform::WriteWholeFile(path, out.data(), out.size());
}

}  // namespace

bool SaveRecordStore(RecordStore& store, bool stamp_time) {
    return SaveRecordStoreAt(store, stamp_time, FileTimeToPackedTime(platform::NowFileTime()));
}

bool SaveRecordStoreAt(RecordStore& store, bool stamp_time, PackedTime now) {
    RecordStoreAccess a(store);
    // A store never loaded, one whose saves are withheld, and any call after the first started
    // save all return false at once; the started flag is not reset in this function.
    if (!store.IsLoaded() || store.SavesWithheld() || !a.BeginSave()) {
        return false;
    }
    std::vector<FileRecord>& pool = a.Pool();
    const std::u16string& folder = a.Folder();

    // One walk over the name records in key order, skipping the empty ones: it numbers the
    // records (their list order within each name gives the saved order), writes the name
    // items and keys, and gathers the records' fields in saved order for kavo.frs.
    Clock::time_point t0 = Clock::now();
    const size_t count = static_cast<size_t>(store.RecordCount());
    std::vector<RecordKey> keys, parent_keys;
    std::vector<PackedTime> times;
    std::vector<SizeCode> sizes;
    keys.reserve(count);
    parent_keys.reserve(count);
    times.reserve(count);
    sizes.reserve(count);

    platform::FileWriter nrs;
    bool ok = nrs.Open(folder + kNrsFileName);
    {
        // One walk over the map for the items (they need only the names), keeping pointers
        // to the kept names; the keys and records then follow that array, which lets the
        // next nodes be fetched ahead instead of chasing the tree.
        using Named = std::pair<const std::u16string, NameRecord>;
        std::vector<const Named*> kept;
        kept.reserve(a.Names().size());
        // Four bytes for the name count, then kItemBytes per name, sized for every name though
        // empty ones are skipped; only the used part is written.
        std::vector<uint8_t> items(4 + kItemBytes * a.Names().size());
        uint8_t* item = items.data() + 4;
        uint32_t first = 0;
        for (const Named& entry : a.Names()) {
            const NameRecord& name = entry.second;
            if (name.records.empty()) {
                continue;
            }
            kept.push_back(&entry);
            PutU32(item, name.bits);
            // first is the running record total: names with 3 and 2 records get first 0 and 3,
            // matching the saved record order.
            PutU32(item + 4, first);
            item[8] = name.wide;
            item[9] = name.length;
            item[10] = name.upper_count;
            item += kItemBytes;
            first += static_cast<uint32_t>(name.records.size());
        }
        // The count is patched in once the kept names are known.
        PutU32(items.data(), static_cast<uint32_t>(kept.size()));
        ok = ok && nrs.Write(items.data(), 4 + kItemBytes * kept.size());
        // Freed before the key pass, which fills the record field arrays.
        items = std::vector<uint8_t>();

        // The keys go through one buffer of kKeyBufferBytes, flushed whenever the next key
        // would not fit.
        std::vector<uint8_t> buffer(kKeyBufferBytes);
        size_t used = 0;
        constexpr size_t kAhead = 16;
        for (size_t n = 0; n < kept.size(); ++n) {
            if (n + kAhead < kept.size()) {
                const Named* ahead = kept[n + kAhead];
                __builtin_prefetch(ahead->first.data());
                __builtin_prefetch(ahead->second.records.data());
                const Named* near = kept[n + kAhead / 2];
                // Every kept name has at least one record, so front() is valid; it warms the
                // record about to be renumbered, with a write hint.
                __builtin_prefetch(&pool[near->second.records.front()], 1);
            }
            const std::u16string& key = kept[n]->first;
            const NameRecord& name = kept[n]->second;
            for (uint32_t slot : name.records) {
                FileRecord& r = pool[slot];
                // The saved index is the record's position in the walk; NewIndexOfLoaded reads it
                // later.
                r.index = static_cast<int32_t>(keys.size());
                keys.push_back(r.key);
                parent_keys.push_back(r.parent_key);
                times.push_back(r.time);
                sizes.push_back(r.size);
            }
            // Narrow keys store one byte per unit, the low byte only; wide ones two bytes, low
            // first.
            const size_t need = key.size() * (name.wide ? 2 : 1);
            if (used + need > buffer.size()) {
                // Flushes what is buffered before the key that would overflow it.
                ok = ok && nrs.Write(buffer.data(), used);
                used = 0;
            }
            uint8_t* out = buffer.data() + used;
            if (name.wide) {
                for (char16_t u : key) {
                    *out++ = static_cast<uint8_t>(u);
                    *out++ = static_cast<uint8_t>(u >> 8);
                }
            } else {
                for (char16_t u : key) {
                    *out++ = static_cast<uint8_t>(u);
                }
            }
            used += need;
        }
        ok = ok && nrs.Write(buffer.data(), used);
    }
    StatusOut(u"Dump name records: %d ms\n", MsSince(t0));

    t0 = Clock::now();
    platform::FileWriter frs;
    // Open is called even when the name file already failed, and ok then stays false.
    ok = frs.Open(folder + kFrsFileName) && ok;
    {
        // Folder key -> saved index, in a flat table: one probe a record instead of a walk
        // through the nodes of the directory index.
        const std::unordered_map<RecordKey, uint32_t>& dir = a.Directory();
        size_t cap = 16;
        // Smallest power of two, at least 16, that is not below twice the folder count: 20 folders
        // give 64. The load stays at most half, so every probe chain reaches an empty slot and
        // ends.
        while (cap < dir.size() * 2) {
            cap <<= 1;
        }
        std::vector<RecordKey> table_key(cap, 0);
        std::vector<int32_t> table_index(cap, -1);
        // Mixes the high bits into the low ones before masking, since the mask keeps only low
        // bits.
        auto hash = [cap](RecordKey k) {
            k ^= k >> 33;
            k *= 0xff51afd7ed558ccdull;
            k ^= k >> 33;
            return static_cast<size_t>(k) & (cap - 1);
        };
        for (const auto& [k, slot] : dir) {
            if (k == 0) {
                continue;  // 0 means "no parent"
            }
            size_t h = hash(k);
            // Linear probing; an index of -1 marks an empty slot. A repeated key lands on its own
            // slot and overwrites it.
            while (table_index[h] >= 0 && table_key[h] != k) {
                h = (h + 1) & (cap - 1);
            }
            table_key[h] = k;
            // The value is the folder's new saved index, set by the key pass above.
            table_index[h] = pool[slot].index;
        }
        std::vector<int32_t> parent(count, -1);
        for (size_t i = 0; i < count; ++i) {
            const RecordKey pk = parent_keys[i];
            if (pk == 0) {
                continue;
            }
            // A parent key with no folder in the table keeps parent -1.
            for (size_t h = hash(pk); table_index[h] >= 0; h = (h + 1) & (cap - 1)) {
                if (table_key[h] == pk) {
                    parent[i] = table_index[h];
                    break;
                }
            }
        }
        // A scanner that reported a folder inside itself must not make the file unreadable.
        BreakParentCycles(parent);

        std::array<uint8_t, kHeaderBytes> header = store.Header();
        PutU32(header.data(), kFormatStamp);
        PutU32(header.data() + 4, static_cast<uint32_t>(count));
        if (stamp_time) {
            PutU32(header.data() + 8, now);
        }
        std::vector<uint8_t> drives(kDriveTableBytes);
        std::vector<uint8_t> names;
        uint32_t start = 0;
        for (size_t d = 0; d < kDriveSlotCount; ++d) {
            const DriveSlot& slot = store.Drive(static_cast<uint32_t>(d));
            const uint32_t len = static_cast<uint32_t>(slot.display_name.size());
            // Each slot gets its name's offset in units within the names block, or 0 when it has
            // no name; the names follow as UTF-16 little-endian. Names of 3 and 5 units get
            // offsets 0 and 3.
            WriteDriveSlot(drives.data() + d * kSlotBytes, slot, len ? start : 0, len);
            for (char16_t c : slot.display_name) {
                names.push_back(static_cast<uint8_t>(c));
                names.push_back(static_cast<uint8_t>(c >> 8));
            }
            start += len;
        }
        ok = ok && frs.Write(header.data(), header.size());
        ok = ok && frs.Write(drives.data(), drives.size());
        // Records are written in chunks of about 4 MiB; a failed chunk write stops the loop.
        constexpr size_t kChunkRecords = (4u << 20) / kRecordBytes;
        std::vector<uint8_t> chunk(kChunkRecords * kRecordBytes);
        for (size_t i = 0; i < count && ok; i += kChunkRecords) {
            const size_t n = std::min(kChunkRecords, count - i);
            uint8_t* rec = chunk.data();
            for (size_t j = i; j < i + n; ++j, rec += kRecordBytes) {
                PutU64(rec, keys[j]);
                // -1 (no parent) is stored as its 32-bit pattern.
                PutU32(rec + 8, static_cast<uint32_t>(parent[j]));
                PutU32(rec + 12, times[j]);
                PutU32(rec + 16, static_cast<uint32_t>(sizes[j]));
            }
            ok = frs.Write(chunk.data(), n * kRecordBytes);
        }
        ok = ok && frs.Write(names.data(), names.size());
        std::vector<uint8_t> volumes(kVolumeTableBytes);
        for (size_t v = 0; v < kVolumeSlotCount; ++v) {
            WriteVolumeSlot(volumes.data() + v * kSlotBytes,
                            store.Volume(static_cast<uint32_t>(v)));
        }
        ok = ok && frs.Write(volumes.data(), volumes.size());
        if (ok) {
            // The store's header is updated only after every write succeeded.
            std::memcpy(store.Header().data(), header.data(), header.size());
        }
    }
    StatusOut(u"Dump file records. (%d ms)\n", MsSince(t0));

    // Each file is replaced in one step; the hidden list follows the new record order, so it
    // is replaced only once the records are in place. Should kavo.frs refuse its new file
    // after kavo.nrs took its own, the previous kavo.nrs is put back, so that the pair on
    // disk stays a matching one.
    if (ok) {
        const std::u16string nrs_path = folder + kNrsFileName;
        const std::u16string nrs_kept = folder + u"kavo.nrs.old";
        // kept is false when there was no name file, and then nothing is restored.
        const bool kept = platform::FileExists(nrs_path) && platform::KeepCopy(nrs_path, nrs_kept);
        ok = nrs.Commit();
        if (ok && !frs.Commit()) {
            ok = false;
            if (kept) {
                platform::ReplaceFileAtomic(nrs_kept, nrs_path);
            }
        }
    } else {
        // On a write failure neither file is committed, so both old files stay.
        nrs.Discard();
        frs.Discard();
    }
    if (ok) {
        ok = RewriteHiddenList(a);
    }
    // Leftovers of this or an interrupted save are removed whatever the outcome.
    for (const char16_t* leftover :
         {u"kavo.nrs.old", u"kavo.nrs.tmp", u"kavo.frs.old", u"kavo.frs.tmp"}) {
        const std::u16string p = folder + leftover;
        if (platform::FileExists(p)) {
            platform::RemoveFile(p);
        }
    }
    return ok;
}

std::u16string ReadFormatVersion(const std::u16string& folder) {
    std::optional<std::vector<uint8_t>> head = platform::ReadFilePrefix(folder + kFrsFileName, 4);
    if (!head || head->size() < 4) {
        return {};
    }
    // Byte 0 of the stamp is skipped; bytes 1-3 give the three numbers.
    return Format(u"%d.%d.%d", (*head)[1], (*head)[2], (*head)[3]);
}

}  // namespace kavo

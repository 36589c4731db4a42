// A plain model of the file tree under change records: a list of records with parents,
// searched by brute force, that the live database must agree with after every batch. Shared
// by the live database tests and the change stream fuzz target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/case_map.h"
#include "database/change_record.h"
#include "database/live_database.h"
#include "database/loaded_database.h"

namespace kavo::test {

// One live record as both sides show it: in name order, the parent as a position in it.
struct DumpRow {
    // The key from MakeNameKey. Rows are compared on the whole key; LowerOf shows the lowered name
    // inside it, after one leading unit and before kUpperMarker.
    std::u16string name_key;
    RecordKey key = 0;
    // The parent's position in this same name-ordered dump, or -1. Positions let two sides that
    // number their records differently still compare equal.
    int32_t parent = -1;
    SizeCode size = 0;
    PackedTime time = 0;
    uint8_t hidden = 0;
    // The defaulted equality compares every field, so two whole dumps can be compared with one
    // EXPECT_EQ.
    bool operator==(const DumpRow&) const = default;
};

// For test failures: the key with units outside printable ASCII as \uXXXX.
inline void PrintTo(const DumpRow& r, std::ostream* os) {
    std::string k;
    for (char16_t u : r.name_key) {
        if (u >= 0x20 && u < 0x7F) {
            k.push_back(static_cast<char>(u));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(u));
            k += buf;
        }
    }
    *os << "{" << k << " key " << std::hex << r.key << std::dec << " parent " << r.parent
        << " size " << r.size << " time " << r.time << " mark " << int{r.hidden} << "}";
}

// Maps each id to its index in name order. The table has IdLimit entries, and ids that are not
// listed stay at -1.
inline std::vector<DumpRow> Dump(const LiveSnapshot& s) {
    const std::vector<int32_t> ids = s.IdsInNameOrder();
    std::vector<int32_t> pos(static_cast<size_t>(s.IdLimit()), -1);
    for (size_t i = 0; i < ids.size(); ++i) {
        pos[static_cast<size_t>(ids[i])] = static_cast<int32_t>(i);
    }
    std::vector<DumpRow> rows;
    for (int32_t id : ids) {
        const int32_t p = s.Parent(id);
        rows.push_back({s.NameKey(id), s.Key(id), p < 0 ? -1 : pos[static_cast<size_t>(p)],
                        s.Size(id), s.Time(id), s.HiddenMark(id)});
    }
    return rows;
}

// The first difference between two databases' arrays, or empty when they hold the same
// records, names, entries, drives and marks.
inline std::string ArraysDiffer(const LoadedDatabase& a, const LoadedDatabase& b) {
    // The counts are compared first, because the loops below index b over a's ranges. When only
    // DatabaseTime differs, the message shows equal count pairs.
    if (a.RecordCount() != b.RecordCount() || a.FolderRecordCount() != b.FolderRecordCount() ||
        a.NameCount() != b.NameCount() || a.FolderNameCount() != b.FolderNameCount() ||
        a.DatabaseTime() != b.DatabaseTime()) {
        return "counts " + std::to_string(a.RecordCount()) + "/" + std::to_string(b.RecordCount()) +
               " " + std::to_string(a.FolderRecordCount()) + "/" +
               std::to_string(b.FolderRecordCount()) + " " + std::to_string(a.NameCount()) + "/" +
               std::to_string(b.NameCount()) + " " + std::to_string(a.FolderNameCount()) + "/" +
               std::to_string(b.FolderNameCount());
    }
    for (int32_t r = 0; r < a.RecordCount(); ++r) {
        if (a.Key(r) != b.Key(r) || a.Parent(r) != b.Parent(r) || a.Time(r) != b.Time(r) ||
            a.Size(r) != b.Size(r) || a.DriveIndex(r) != b.DriveIndex(r) ||
            a.NameEntryOf(r) != b.NameEntryOf(r) || a.HiddenMark(r) != b.HiddenMark(r)) {
            return "record " + std::to_string(r);
        }
    }
    for (int32_t e = 0; e < a.NameCount(); ++e) {
        const NameEntry& x = a.Entry(e);
        const NameEntry& y = b.Entry(e);
        if (x.bits != y.bits || x.first != y.first || x.count != y.count || x.length != y.length ||
            x.upper_count != y.upper_count || x.wide != y.wide || x.is_folder != y.is_folder ||
            a.LowerName(e) != b.LowerName(e) || a.UpperPositions(e) != b.UpperPositions(e) ||
            a.NameText()[x.text] != b.NameText()[y.text]) {
            return "entry " + std::to_string(e);
        }
    }
    // Compares only the display name of each of the kDriveSlotCount drive slots.
    for (uint32_t d = 0; d < kDriveSlotCount; ++d) {
        if (a.Drive(d).display_name != b.Drive(d).display_name) {
            return "drive " + std::to_string(d);
        }
    }
    return {};
}

// A tree under "C:" (key 1024 of drive 2): `folders` folders, each below the root or an earlier
// folder, then files below any of them, keys 2000 up; `name(i, folder)` names item i.
template <typename NameFn>
std::vector<NewRecord> RandomTree(uint32_t items,
                                  uint32_t folders,
                                  std::mt19937& rng,
                                  NameFn&& name) {
    // Index 0 is the root, and a record's parent is its index in this list. Folder i is added
    // while the list holds i + 1 records, so its parent is the root or an earlier folder. A file
    // draws from 0..folders, which is the root or any folder; with folders = 3, a file's parent is
    // one of indexes 0 to 3.
    std::vector<NewRecord> tree;
    // Drive 2 is C, matching SmallTree's letter minus 'A'.
    tree.push_back({MakeRecordKey(1024, 2), -1, u"C:", true});
    for (uint32_t i = 0; i < items; ++i) {
        NewRecord r;
        r.is_folder = i < folders;
        r.parent = static_cast<int32_t>(rng() % (r.is_folder ? tree.size() : folders + 1));
        r.key = MakeRecordKey(2000 + i, 2);
        r.name = name(i, r.is_folder);
        // The size is the item number, so a row can be traced back to its item.
        r.size = static_cast<SizeCode>(i);
        tree.push_back(std::move(r));
    }
    return tree;
}

// A brute-force model that applies changes one by one and dumps the live tree in the same form as
// Dump(LiveSnapshot). Records are never removed: a delete clears live, so indexes into recs_ stay
// valid as parent references.
class ChangeModel {
  public:
    explicit ChangeModel(const LoadedDatabase& db) {
        // Copies records in record order, so an index into recs_ equals the database's record
        // number and parents carry over unchanged.
        for (int32_t r = 0; r < db.RecordCount(); ++r) {
            Rec m;
            m.key = db.Key(r);
            m.parent = db.Parent(r);
            m.name_key = MakeNameKey(db.NameOfRecord(r), db.IsFolder(r)).key;
            m.folder = db.IsFolder(r);
            m.size = db.Size(r);
            m.time = db.Time(r);
            m.hidden = db.HiddenMark(r);
            m.seq = seq_++;
            recs_.push_back(m);
        }
        initial_ = recs_;
    }

    // Returns true when the change takes effect. It returns false for an unstorable name, a parent
    // or item that cannot be found, or a folder moved under itself.
    bool Apply(const ChangeRecord& c) {
        if (!IsStorableName(c.name)) {
            return false;
        }
        switch (c.kind) {
            case ChangeKind::kCreate: {
                const int32_t parent = Resolve(c.parent);
                if (parent < 0) {
                    return false;
                }
                // If the item already exists (found by key and name, or by name under the parent
                // when there is no key), the create becomes a move to this parent with the new
                // size and time.
                const int32_t found = FindItem(c.key, c.parent, c.name, c.is_folder);
                if (found >= 0) {
                    return Move(found, parent, c.name, c.size, c.time);
                }
                Rec m;
                // A change without a key gets a fresh key on the parent's drive. Every key used is
                // recorded in added_keys_, so later fresh keys stay above it.
                m.key = c.key != 0 ? c.key : NewKey(recs_[static_cast<size_t>(parent)].key);
                added_keys_.push_back(m.key);
                m.parent = parent;
                m.name_key = MakeNameKey(c.name, c.is_folder).key;
                m.folder = c.is_folder;
                m.size = c.is_folder ? 0 : c.size;
                m.time = c.time;
                // A new record takes the hidden mark of its parent.
                m.hidden = recs_[static_cast<size_t>(parent)].hidden;
                // A new sequence number puts this record after earlier records with an equal name
                // key.
                m.seq = seq_++;
                recs_.push_back(m);
                return true;
            }
            case ChangeKind::kChange: {
                const int32_t r = FindItem(c.key, c.parent, c.name, c.is_folder);
                if (r < 0) {
                    return false;
                }
                // Only the size and time change; the name and place are kept, and a folder's size
                // stays 0.
                recs_[static_cast<size_t>(r)].size = c.is_folder ? 0 : c.size;
                recs_[static_cast<size_t>(r)].time = c.time;
                return true;
            }
            case ChangeKind::kRename: {
                if (!IsStorableName(c.old_name)) {
                    return false;
                }
                // The item is looked up by its old name; the new name is applied in Move.
                const int32_t r = FindItem(c.key, c.parent, c.old_name, c.is_folder);
                if (r < 0) {
                    return false;
                }
                const int32_t parent = Resolve(c.parent);
                // When the new parent cannot be resolved, the item and everything below it are
                // deleted, and the rename still counts as applied.
                if (parent < 0) {
                    Delete(r);
                    return true;
                }
                return Move(r, parent, c.name, c.size, c.time);
            }
            case ChangeKind::kDelete: {
                const int32_t r = FindItem(c.key, c.parent, c.name, c.is_folder);
                if (r < 0) {
                    return false;
                }
                Delete(r);
                return true;
            }
        }
        // Any kind value other than the four above is refused.
        return false;
    }

    std::vector<DumpRow> Dump() const {
        std::vector<int32_t> live;
        for (size_t i = 0; i < recs_.size(); ++i) {
            if (recs_[i].live) {
                live.push_back(static_cast<int32_t>(i));
            }
        }
        // Live records are ordered by Before, so records with equal name keys keep the order of
        // their sequence numbers.
        std::sort(live.begin(), live.end(), [this](int32_t a, int32_t b) { return Before(a, b); });
        std::vector<int32_t> pos(recs_.size(), -1);
        for (size_t i = 0; i < live.size(); ++i) {
            pos[static_cast<size_t>(live[i])] = static_cast<int32_t>(i);
        }
        std::vector<DumpRow> rows;
        for (int32_t r : live) {
            const Rec& m = recs_[static_cast<size_t>(r)];
            // Delete clears whole subtrees, so a live record's parent is live and has a position
            // here.
            rows.push_back({m.name_key, m.key,
                            m.parent < 0 ? -1 : pos[static_cast<size_t>(m.parent)], m.size, m.time,
                            m.hidden});
        }
        return rows;
    }

  private:
    // A key without one: the folder's drive bits and a number above every number of that
    // drive among the first records and every record added since.
    RecordKey NewKey(RecordKey parent_key) const {
        // Only the bits that kTag selects are compared, so a new key shares those bits with its
        // parent. For example, if the highest low number among matching keys is 2012, the new
        // key's low part is 2013.
        constexpr uint64_t kTag = 0x0000FFFF00000000ull;
        uint64_t top = 0;
        for (const Rec& m : initial_) {
            if ((m.key & kTag) == (parent_key & kTag)) {
                top = std::max<uint64_t>(top, m.key & 0xFFFFFFFFull);
            }
        }
        for (RecordKey k : added_keys_) {
            if ((k & kTag) == (parent_key & kTag)) {
                top = std::max<uint64_t>(top, k & 0xFFFFFFFFull);
            }
        }
        // Only the low 32 bits take the number; top + 1 wraps to 0 above 0xFFFFFFFF.
        return (parent_key & kTag) | ((top + 1) & 0xFFFFFFFFull);
    }
    // This list never shrinks, so a deleted record's number is never handed out again.
    std::vector<RecordKey> added_keys_;
    struct Rec {
        RecordKey key = 0;
        int32_t parent = -1;
        std::u16string name_key;
        bool folder = false;
        SizeCode size = 0;
        PackedTime time = 0;
        uint8_t hidden = 0;
        // Breaks ties between equal name keys. Move renews it only when the name key changes.
        uint64_t seq = 0;
        bool live = true;
    };

    bool Before(int32_t a, int32_t b) const {
        const Rec& x = recs_[static_cast<size_t>(a)];
        const Rec& y = recs_[static_cast<size_t>(b)];
        // Orders by name key, then by sequence number with the older record first.
        return std::tie(x.name_key, x.seq) < std::tie(y.name_key, y.seq);
    }
    // For a name key made of one leading unit, "abc", kUpperMarker and more, this gives "abc";
    // with no marker it gives everything after the first unit.
    std::u16string LowerOf(const Rec& m) const {
        const size_t marker = m.name_key.find(kUpperMarker);
        return m.name_key.substr(
            1, marker == std::u16string::npos ? std::u16string::npos : marker - 1);
    }
    template <typename Ok>
    int32_t First(Ok&& ok) const {
        int32_t best = -1;
        for (size_t i = 0; i < recs_.size(); ++i) {
            const int32_t r = static_cast<int32_t>(i);
            if (recs_[i].live && ok(recs_[i]) && (best < 0 || Before(r, best))) {
                best = r;
            }
        }
        return best;
    }
    int32_t FindChild(int32_t parent, const std::u16string& lower, bool folder) const {
        // Names are compared in lowered form, and the folder flag must also match, so a file and a
        // folder of the same name are told apart.
        return First([&](const Rec& m) {
            return m.folder == folder && m.parent == parent && LowerOf(m) == lower;
        });
    }
    int32_t Resolve(const ChangeParent& p) const {
        // With a key, the parent is any live folder with that key, wherever it lies in the tree.
        if (p.key != 0) {
            return First([&](const Rec& m) { return m.folder && m.key == p.key; });
        }
        std::u16string lower = Lower(p.path);
        while (!lower.empty() && lower.back() == u'\\') {
            lower.pop_back();
        }
        if (lower.empty()) {
            return -1;
        }
        int32_t cur = -1;
        size_t pos = 0;
        // Walks one part at a time from the roots (parent -1). After the last part pos is size +
        // 1, which ends the loop. A doubled backslash makes an empty part that matches nothing, so
        // "C:\\Users" gives -1.
        while (pos <= lower.size()) {
            size_t end = lower.find(u'\\', pos);
            if (end == std::u16string::npos) {
                end = lower.size();
            }
            cur = FindChild(cur, lower.substr(pos, end - pos), true);
            if (cur < 0) {
                return -1;
            }
            pos = end + 1;
        }
        return cur;
    }
    int32_t FindItem(RecordKey key,
                     const ChangeParent& parent,
                     const std::u16string& name,
                     bool folder) const {
        const std::u16string lower = Lower(name);
        // With a key, the item must match the key, the lowered name and the folder flag; its
        // parent is not checked.
        if (key != 0) {
            return First([&](const Rec& m) {
                return m.folder == folder && m.key == key && LowerOf(m) == lower;
            });
        }
        const int32_t p = Resolve(parent);
        return p < 0 ? -1 : FindChild(p, lower, folder);
    }
    bool Below(int32_t r, int32_t ancestor) const {
        // True when r is the ancestor itself or lies below it. The guard bounds the walk, so a
        // parent cycle cannot loop forever.
        for (size_t guard = 0; r >= 0 && guard <= recs_.size(); ++guard) {
            if (r == ancestor) {
                return true;
            }
            r = recs_[static_cast<size_t>(r)].parent;
        }
        return false;
    }
    void Delete(int32_t r) {
        // Clears r and every live record under it. It checks each record's ancestry in turn, so it
        // is quadratic, which is acceptable for a test model.
        for (size_t i = 0; i < recs_.size(); ++i) {
            if (recs_[i].live && Below(static_cast<int32_t>(i), r)) {
                recs_[i].live = false;
            }
        }
    }
    bool Move(int32_t r,
              int32_t parent,
              const std::u16string& name,
              SizeCode size,
              PackedTime time) {
        Rec& m = recs_[static_cast<size_t>(r)];
        // A folder may not move into itself or its own subtree; Below counts parent == r as
        // inside.
        if (m.folder && Below(parent, r)) {
            return false;
        }
        m.parent = parent;
        m.size = m.folder ? 0 : size;
        m.time = time;
        std::u16string key = MakeNameKey(name, m.folder).key;
        // A move that keeps the name key keeps its sequence number and so its place among equal
        // keys.
        if (key != m.name_key) {
            m.name_key = std::move(key);
            m.seq = seq_++;
        }
        return true;
    }

    std::vector<Rec> recs_;
    // Kept unchanged after construction.
    std::vector<Rec> initial_;  // the records of the base, for new keys
    uint64_t seq_ = 0;
};

// A small tree with drive roots, for the tests and the fuzz target:
//   0 C:  1 C:\Users  2 C:\Users\Ann  3 C:\Windows  4 C:\Windows\System32  5 D:
//   6 D:\data  7 C:\Users\Ann\notes.txt  8 C:\Users\Ann\Notes.TXT
//   9 C:\Windows\System32\kernel32.dll  10 D:\data\a.bin  11 D:\data\B.bin  12 C:\Users\Ann\x
// Key of list position i: record number 1,024 + i on its drive.
inline std::vector<NewRecord> SmallTree() {
    // Each row's parent is the index of an earlier row, or -1 for a drive root.
    struct Row {
        int32_t parent;
        const char16_t* name;
        bool folder;
        SizeCode size;
        char16_t drive;
    };
    static const Row kRows[] = {
        {-1, u"C:", true, 0, u'C'},         {0, u"Users", true, 0, u'C'},
        {1, u"Ann", true, 0, u'C'},         {0, u"Windows", true, 0, u'C'},
        {3, u"System32", true, 0, u'C'},    {-1, u"D:", true, 0, u'D'},
        {5, u"data", true, 0, u'D'},        {2, u"notes.txt", false, 10, u'C'},
        {2, u"Notes.TXT", false, 20, u'C'}, {4, u"kernel32.dll", false, 3000, u'C'},
        {6, u"a.bin", false, 1, u'D'},      {6, u"B.bin", false, 2, u'D'},
        {2, u"x", true, 0, u'C'},
    };
    std::vector<NewRecord> out;
    for (size_t i = 0; i < std::size(kRows); ++i) {
        NewRecord r;
        // The drive number is the letter minus 'A', so C is 2 and D is 3; the low part is 1,024
        // plus the row's index.
        r.key = MakeRecordKey(static_cast<uint32_t>(1024 + i),
                              static_cast<uint32_t>(kRows[i].drive - u'A'));
        r.parent = kRows[i].parent;
        r.name = kRows[i].name;
        r.is_folder = kRows[i].folder;
        r.size = kRows[i].size;
        // Each row gets its own time, so rows can be told apart by time.
        r.time = static_cast<PackedTime>(100 + i);
        out.push_back(std::move(r));
    }
    return out;
}

// One batch of a change stream, and whether the stream merges after it.
struct StreamStep {
    std::vector<ChangeRecord> batch;
    // Tells the stream to merge after this batch.
    bool merge_after = false;
};

// Turns bytes into a stream of changes over SmallTree: kinds, keys (of the tree, new ones and
// 0), folders given by key or by path, and odd names (case pairs, non-ASCII, names the
// database refuses, names made of the input's bytes). Each change takes 8 bytes.
inline std::vector<StreamStep> DecodeChangeStream(const uint8_t* data, size_t size) {
    // The name table holds 30 entries; name_of uses it for b % 64 below 30.
    static const char16_t* const kNames[] = {
        u"a",
        u"A",
        u"\u00e4",
        u"\u00c4",
        u"a.txt",
        u"A.TXT",
        u"\u212a",
        u"k",
        u"\u00df",
        u"x\\y",
        u"",
        u"\u0001",
        u"..",
        u" ",
        u"\u540d\u524d",
        u"\xd83d\xde00",
        u"\xd800",
        u"Notes.txt",
        u"notes.txt",
        u"x",
        u"Users",
        u"data",
        u"x/y",
        u"\u03a3\u0391\u03a3",
        u"\u03c3\u03b1\u03c2",
        u"\u0130",
        u"\u0131",
        u"Ann",
        u"System32",
        u"B.bin",
    };
    // Used when the high bit of the parent byte is set; the entry is that byte modulo 10.
    static const char16_t* const kPaths[] = {
        u"C:",
        u"c:\\users",
        u"C:\\Users\\Ann\\",
        u"D:\\DATA",
        u"C:\\Users\\Ann\\x",
        u"Q:\\nope",
        u"",
        u"\\",
        u"C:\\\\Users",
        u"c:\\windows\\system32",
    };
    static const char16_t kUnits[] = {u'a', u'A',      u'\u00e4', u'\u00c4', u'.',      u'z',
                                      u'Z', u'\u212a', u' ',      u'\u00df', u'\u03a3', u'1'};
    constexpr size_t kNameCount = std::size(kNames);
    // Matches the number of rows in SmallTree.
    constexpr uint32_t kTreeKeys = 13;
    auto key_of = [](uint8_t b) -> RecordKey {
        // b % 30 picks a tree key for 0..12, a new key 2000..2015 on drive 2 for 13..28, and 0 (no
        // key) for 29. For example, 45 gives 15, which is MakeRecordKey(2002, 2).
        const uint32_t k = b % 30u;
        if (k < kTreeKeys) {
            // Static, so the tree is built only once.
            static const std::vector<NewRecord> tree = SmallTree();
            return tree[k].key;
        }
        if (k == 29) {
            return 0;
        }
        return MakeRecordKey(2000 + (k - kTreeKeys), 2);
    };
    auto name_of = [&](uint8_t b, uint8_t extra) -> std::u16string {
        if (b % 64u < kNameCount) {
            return kNames[b % 64u];
        }
        // 63 gives a name of 255 or 256 'z's, chosen by the low bit of extra.
        if (b % 64u == 63) {
            return std::u16string(255u + (extra & 1u), u'z');
        }
        std::u16string n;
        // The remaining values build a name of 1 to 6 units from kUnits, mixed by b and by the
        // upper bits of extra.
        for (uint32_t i = 0; i <= extra % 6u; ++i) {
            n.push_back(kUnits[((extra >> 3) + i * 7u + b) % std::size(kUnits)]);
        }
        return n;
    };
    // Starts with one empty step. Any trailing bytes fewer than 8 are ignored.
    std::vector<StreamStep> steps(1);
    for (size_t at = 0; at + 8 <= size; at += 8) {
        const uint8_t* p = data + at;
        ChangeRecord c;
        // Byte 0 carries the kind in bits 0–1, the folder flag in bit 2, the end of a batch in bit
        // 3 and the merge flag in bit 4.
        c.kind = static_cast<ChangeKind>(p[0] & 3u);
        c.is_folder = (p[0] & 4u) != 0;
        c.key = key_of(p[1]);
        if (p[2] & 0x80u) {
            c.parent.path = kPaths[p[2] % std::size(kPaths)];
        } else {
            c.parent.key = key_of(p[2]);
        }
        c.name = name_of(p[3], p[4]);
        // Uses the same extra byte, p[4], as the new name.
        c.old_name = name_of(p[5], p[4]);
        // The size is the byte less 8 for files and 0 for folders.
        c.size = c.is_folder ? 0 : static_cast<SizeCode>(p[6]) - 8;
        c.time = p[7];
        steps.back().batch.push_back(std::move(c));
        // A change with bit 3 set ends its batch; the next change starts a new one, and the final
        // step may be left empty.
        if (p[0] & 8u) {
            steps.back().merge_after = (p[0] & 16u) != 0;
            steps.emplace_back();
        }
    }
    return steps;
}

}  // namespace kavo::test

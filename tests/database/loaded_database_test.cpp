/*
 * Tests that a record store saved to a folder loads back as a LoadedDatabase with every record,
 * path, name entry, folder total and hidden mark intact. MakeTree fills a RecordStore with a
 * seeded random tree and returns, per key, what that record should load as. The LoadedDb fixture
 * saves that store and loads it, and each test checks the loaded database against that map or
 * against totals it recomputes by walking parents. Other tests build small stores or raw files by
 * hand to cover orphan branches, half-present or damaged databases, and hidden lists saved by two
 * holders.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "base/case_map.h"
#include "base/text.h"
#include "tests/database/db_test_util.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"

namespace kavo {
namespace {

using test::Entry;
using test::K;

// What one record should load as: its full path with backslash separators and no trailing one,
// whether it is a folder, and the size code and time passed to AddRecord.
struct Expected {
    std::u16string path;
    bool folder;
    SizeCode size;
    PackedTime time;
};

// A generated tree on C: and D: with capitals, non-ASCII names, a chain of 300 folders and
// names shared between folders; returns what each key should load as.
std::map<RecordKey, Expected> MakeTree(RecordStore& s) {
    std::map<RecordKey, Expected> want;
    // Fixed seed, so every run builds the same tree and a failure can be reproduced.
    std::mt19937 rng(42);
    // Mixed case, accented, CJK and Greek pieces make case folding matter in stored names,
    // lower-cased paths and lookups.
    const std::u16string pieces[] = {u"Docs",         u"readme",  u"M\u00FCller", u"\u65E5\u672C",
                                     u"\u03A3\u03C3", u"X",       u"a_b",         u"Z9",
                                     u".git",         u"\u00C5r", u"\u0130zmir",  u"\u212A\u01C5"};
    // Keys are numbered from 1024 and the counter is shared by both drives and the chain, so each
    // record gets its own number.
    uint32_t next = 1024;
    // Lower-cased full paths already used, so two names that differ only in case count as the same
    // name in one folder.
    std::set<std::u16string> used;
    // Stores one record, remembers what it should load as and returns its path, so a new folder
    // can later serve as a parent. Folders always get size 0.
    auto add = [&](RecordKey key, RecordKey parent, const std::u16string& name, bool folder,
                   const std::u16string& parent_path) {
        const SizeCode size = folder ? 0 : static_cast<SizeCode>(rng() % 100000);
        const PackedTime time = rng();
        s.AddRecord(Entry(key, parent, name, folder, size, time));
        // A root has an empty parent path, so its path is its name alone, e.g. "C:"; below it,
        // "C:" and "Docs3" give "C:\Docs3".
        const std::u16string path = parent_path.empty() ? name : parent_path + u"\\" + name;
        want[key] = {path, folder, size, time};
        return path;
    };
    for (char16_t drive : {u'C', u'D'}) {
        const RecordKey root = K(next++, drive);
        const std::u16string root_path = add(root, 0, std::u16string(1, drive) + u":", true, u"");
        // Folders that can take children; each new record picks its parent uniformly from this
        // list, so the tree grows both wide and deep.
        std::vector<std::pair<RecordKey, std::u16string>> folders = {{root, root_path}};
        for (int i = 0; i < 400; ++i) {
            const auto& [parent, parent_path] = folders[rng() % folders.size()];
            // Names are a piece plus one digit, e.g. "Z93", so the same name often comes up twice
            // under one folder and is then skipped.
            std::u16string name = pieces[rng() % 10] + ToDecimal(rng() % 5);
            // About a third of the names get a mixed-case extension, which ExtensionOfRecord must
            // return lower-cased.
            if (rng() % 3 == 0) {
                name += u".TxT";
            }
            if (!used.insert(Lower(parent_path + u"\\" + name)).second) {
                continue;  // one name per folder, as on a real volume
            }
            // About one new record in three is a folder.
            const bool folder = rng() % 3 == 0;
            const RecordKey key = K(next++, drive);
            const RecordKey p = parent;
            const std::u16string pp = parent_path;
            const std::u16string path = add(key, p, name, folder, pp);
            if (folder) {
                folders.push_back({key, path});
            }
        }
    }
    // A chain deeper than the ancestor buffer and longer than the path buffer.
    RecordKey parent = K(1024, u'C');
    // The chain hangs below the C: root, which is the first key made, 1024.
    std::u16string path = u"C:";
    // Each level adds a separator and "LvlN", so 300 levels take the path well past 511
    // characters, the length beyond which the round trip expects a cut path.
    for (int i = 0; i < 300; ++i) {
        const RecordKey key = K(next++, u'C');
        path = add(key, parent, u"Lvl" + ToDecimal(i), true, path);
        parent = key;
    }
    // The only file in the chain; Deep() finds it by this name.
    add(K(next++, u'C'), parent, u"Deep.dat", false, path);
    return want;
}

// Builds, saves and loads the tree before each test, so every test starts from a database with no
// hidden marks set by an earlier test.
class LoadedDb : public ::testing::Test {
  protected:
    void SetUp() override {
        RecordStore s;
        // The store is loaded from the still empty temp folder, then filled and saved back there.
        LoadRecordStore(dir.Path(), s);
        want = MakeTree(s);
        // Drive slot 2 gets a display name; the round trip expects it back for 'c' and nothing for
        // 'E'.
        s.Drive(2).display_name = u"Windows";
        // The database time 99 given here is what DatabaseTime() must return after loading.
        ASSERT_TRUE(SaveRecordStoreAt(s, true, 99));
        DbStatus st;
        db = LoadedDatabase::Load(dir.Path(), &st);
        // A failed load ends the test here, before any test body uses db.
        ASSERT_TRUE(st.Ok());
    }
    // Looks up a path with files included; -1 means no such record.
    int32_t Find(const std::u16string& path) { return db->RecordOfPath(path, true); }
    // The file below the 300 folders.
    int32_t Deep() {
        // Files are numbered after all folders, so the scan starts at FolderRecordCount().
        for (int32_t r = db->FolderRecordCount(); r < db->RecordCount(); ++r) {
            if (db->NameOfRecord(r) == u"Deep.dat") {
                return r;
            }
        }
        // Returns 0 after reporting the failure, so the caller still holds a valid index.
        ADD_FAILURE() << "no Deep.dat";
        return 0;
    }

    test::TempFolder dir;
    std::map<RecordKey, Expected> want;
    std::unique_ptr<LoadedDatabase> db;
};

TEST_F(LoadedDb, RoundTripOfEveryRecord) {
    // Every generated key must load exactly once; names skipped for being duplicates never reached
    // the store.
    ASSERT_EQ(db->RecordCount(), static_cast<int32_t>(want.size()));
    int32_t folders = 0;
    for (int32_t r = 0; r < db->RecordCount(); ++r) {
        // Records are matched by key, not by position, because the loaded order puts folders first
        // and need not follow the order of adding.
        const auto it = want.find(db->Key(r));
        ASSERT_NE(it, want.end());
        const Expected& e = it->second;
        EXPECT_EQ(db->IsFolder(r), e.folder);
        folders += e.folder;
        EXPECT_EQ(db->Size(r), e.size);
        EXPECT_EQ(db->Time(r), e.time);
        EXPECT_EQ(db->DriveIndex(r), DriveIndexOf(db->Key(r)));
        const std::u16string path = db->PathOfRecord(r);
        // Paths up to 511 characters come back whole; only the deep chain is longer.
        if (e.path.size() <= 511) {
            EXPECT_EQ(path, e.path);
            // A folder's lower-cased path ends with a separator, e.g. "c:\docs3\", a file's does
            // not.
            EXPECT_EQ(db->LowerPathOfRecord(r), Lower(e.path) + (e.folder ? u"\\" : u""));
            EXPECT_EQ(Find(e.path), r);
            // Lookup ignores case and a trailing separator.
            EXPECT_EQ(Find(Upper(e.path) + u"\\"), r);
        } else {
            // Too long: the tail that fits, whole components only, behind the mark that
            // says its front is missing.
            const std::u16string mark = kCutPathMark;
            // rfind(mark, 0) == 0 holds only when the path begins with the mark.
            ASSERT_EQ(path.rfind(mark, 0), 0u);
            const std::u16string tail = path.substr(mark.size());
            EXPECT_LE(tail.size(), 511u);
            EXPECT_TRUE(EndsWith(e.path, tail));
            // The character just before the kept tail is a separator, so the cut falls between
            // whole components.
            EXPECT_EQ(e.path[e.path.size() - tail.size() - 1], u'\\');
        }
        const size_t slash = e.path.rfind(u'\\');
        EXPECT_EQ(db->NameOfRecord(r),
                  slash == std::u16string::npos ? e.path : e.path.substr(slash + 1));
        // Hidden marks start clear: no orphans here.
        EXPECT_EQ(db->HiddenMark(r), 0);
    }
    EXPECT_EQ(db->FolderRecordCount(), folders);
    // Name entries: ordered, folders first, records consecutive.
    int32_t next_record = 0;
    for (int32_t n = 0; n < db->NameCount(); ++n) {
        const NameEntry& e = db->Entry(n);
        EXPECT_EQ(e.first, next_record);
        next_record += e.count;
        // Folder name entries come first, FolderNameCount() of them.
        EXPECT_EQ(e.is_folder != 0, n < db->FolderNameCount());
        // The lower-cased name is zero-terminated right after its length.
        EXPECT_EQ(db->LowerNameZ(n)[e.length], 0);
        EXPECT_EQ(e.bits, ComputeNameBits(db->LowerName(n)));
        for (int32_t r = e.first; r < e.first + e.count; ++r) {
            EXPECT_EQ(db->NameEntryOf(r), n);
        }
    }
    // Together the entries cover every record, none left over.
    EXPECT_EQ(next_record, db->RecordCount());
    EXPECT_EQ(db->DriveDisplayName(u'c'), u"Windows");
    // A drive letter with no slot gives an empty display name.
    EXPECT_EQ(db->DriveDisplayName(u'E'), u"");
    EXPECT_EQ(db->DatabaseTime(), 99u);
}

TEST_F(LoadedDb, PathsNamesAndExtensions) {
    const int32_t root = Find(u"C:");
    ASSERT_GE(root, 0);
    // With the second argument true a folder's path gets a trailing separator, so the root reads
    // "C:\".
    EXPECT_EQ(db->PathOfRecord(root, true), u"C:\\");
    EXPECT_EQ(db->LowerPathOfRecord(root), u"c:\\");
    const int32_t deep = Find(u"C:\\Lvl0\\Lvl1");
    ASSERT_GE(deep, 0);
    EXPECT_EQ(db->PathOfRecord(deep, true), u"C:\\Lvl0\\Lvl1\\");
    EXPECT_EQ(db->RootOfRecord(deep), root);
    EXPECT_EQ(db->ExtensionOfRecord(deep), u"");
    // An extension is the lower-cased text after the last dot, e.g. "Docs3.TxT" gives "txt"; a
    // name without a dot gives "".
    for (int32_t r = db->FolderRecordCount(); r < db->RecordCount(); ++r) {
        const std::u16string name = db->NameOfRecord(r);
        const size_t dot = name.rfind(u'.');
        EXPECT_EQ(db->ExtensionOfRecord(r),
                  dot == std::u16string::npos ? u"" : Lower(name.substr(dot + 1)));
    }
    // Unknown folders, unknown drives and the empty path all give -1.
    EXPECT_EQ(Find(u"C:\\no such folder"), -1);
    EXPECT_EQ(Find(u"Q:"), -1);
    EXPECT_EQ(Find(u""), -1);
    // Files are found only when asked for.
    int32_t file = db->FolderRecordCount();
    // The first file record, since files follow folders; without the second argument only folders
    // are searched.
    EXPECT_EQ(db->RecordOfPath(db->PathOfRecord(file)), -1);
    EXPECT_EQ(db->RecordOfPath(db->PathOfRecord(file), true), file);
}

TEST_F(LoadedDb, AncestorChainsAndFolderOrder) {
    std::array<int32_t, kMaxChainDepth> chain;
    const int32_t lvl1 = Find(u"C:\\Lvl0\\Lvl1");
    // The chain lists name entries from the root down to the record itself, so C:\Lvl0\Lvl1 gives
    // three.
    ASSERT_EQ(db->AncestorChain(lvl1, chain), 3u);
    EXPECT_EQ(chain[0], db->NameEntryOf(Find(u"C:")));
    EXPECT_EQ(chain[1], db->NameEntryOf(Find(u"C:\\Lvl0")));
    EXPECT_EQ(chain[2], db->NameEntryOf(lvl1));
    // The file below 300 folders has 302 levels: the buffer keeps the 256 nearest the root.
    const int32_t deep = Deep();
    ASSERT_EQ(db->AncestorChain(deep, chain), kMaxChainDepth);
    EXPECT_EQ(chain[0], db->NameEntryOf(Find(u"C:")));
    // Slot 255 is the 256th level: C: at 0, Lvl0 at 1, up to Lvl254 at 255.
    EXPECT_EQ(db->LowerName(chain[255]), u"lvl254");

    // Folder order agrees with comparing the parents' chains.
    std::mt19937 rng(3);
    std::array<int32_t, kMaxChainDepth> ca, cb;
    for (int i = 0; i < 3000; ++i) {
        const int32_t a = static_cast<int32_t>(rng() % db->RecordCount());
        const int32_t b = static_cast<int32_t>(rng() % db->RecordCount());
        // A record with no parent compares with an empty chain.
        const size_t na = db->Parent(a) < 0 ? 0 : db->AncestorChain(db->Parent(a), ca);
        const size_t nb = db->Parent(b) < 0 ? 0 : db->AncestorChain(db->Parent(b), cb);
        // A chain that fills the buffer may be cut, so no expected order can be computed from it;
        // such pairs are skipped.
        if (na == kMaxChainDepth || nb == kMaxChainDepth) {
            continue;
        }
        const std::vector<int32_t> va(ca.begin(), ca.begin() + na), vb(cb.begin(), cb.begin() + nb);
        // The expected order is the lexicographic order of the parents' name-entry chains.
        const int want_cmp = va < vb ? -1 : (vb < va ? 1 : 0);
        const int got = db->CompareFolderPaths(a, b);
        // Only the sign of CompareFolderPaths is checked.
        EXPECT_EQ((got > 0) - (got < 0), want_cmp) << a << " " << b;
    }
}

TEST_F(LoadedDb, FolderSizesAndFileCounts) {
    // Totals by walking every file's ancestors.
    std::vector<int64_t> sizes(static_cast<size_t>(db->FolderRecordCount()), 0);
    // Each file adds its size in bytes and one count to every ancestor, up to the root, where
    // Parent turns negative.
    std::vector<uint32_t> counts(sizes.size(), 0);
    for (int32_t r = db->FolderRecordCount(); r < db->RecordCount(); ++r) {
        for (int32_t p = db->Parent(r); p >= 0; p = db->Parent(p)) {
            sizes[static_cast<size_t>(p)] += SizeCodeToBytes(db->Size(r));
            ++counts[static_cast<size_t>(p)];
        }
    }
    for (int32_t f = 0; f < db->FolderRecordCount(); ++f) {
        EXPECT_EQ(db->FolderSize(f), sizes[static_cast<size_t>(f)]);
        EXPECT_EQ(db->FolderFileCount(f), counts[static_cast<size_t>(f)]);
    }
    // The last record is a file, because files follow folders and Deep.dat exists, and its folder
    // size is 0.
    EXPECT_EQ(db->FolderSize(db->RecordCount() - 1), 0);
}

// The lazily built tables are built by whichever thread asks first: threads asking a fresh
// database at once all see the same, complete tables.
TEST_F(LoadedDb, LazyTablesAskedByManyThreadsAtOnce) {
    // Reference values come from the fixture's database, computed on one thread.
    std::vector<int64_t> sizes;
    std::vector<uint32_t> counts;
    for (int32_t f = 0; f < db->FolderRecordCount(); ++f) {
        sizes.push_back(db->FolderSize(f));
        counts.push_back(db->FolderFileCount(f));
    }
    const int32_t a = Deep();
    const int32_t b = Find(u"C:\\Lvl0\\Lvl1");
    // Deep.dat against Lvl1 gives the one expected comparison result.
    const int order = db->CompareFolderPaths(a, b);
    for (int round = 0; round < 4; ++round) {
        // A newly loaded database each round, so no table has been asked for before the threads
        // start.
        auto fresh = LoadedDatabase::Load(dir.Path());
        // Threads only count mismatches; the check happens after all of them have joined.
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                // Even threads start with a folder comparison and odd ones with folder sizes, so
                // both tables are first asked for from several threads at the same moment.
                if (t % 2 == 0 && fresh->CompareFolderPaths(a, b) != order) {
                    ++wrong;
                }
                for (int32_t f = 0; f < fresh->FolderRecordCount(); ++f) {
                    const size_t i = static_cast<size_t>(f);
                    if (fresh->FolderSize(f) != sizes[i] ||
                        fresh->FolderFileCount(f) != counts[i]) {
                        ++wrong;
                    }
                }
                if (fresh->CompareFolderPaths(a, b) != order) {
                    ++wrong;
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        EXPECT_EQ(wrong.load(), 0) << round;
    }
}

TEST_F(LoadedDb, HideAFolderAndUnhideOneRecord) {
    const int32_t lvl0 = Find(u"C:\\Lvl0");
    const int32_t lvl1 = Find(u"C:\\Lvl0\\Lvl1");
    const int32_t deep = Deep();
    // Hiding a folder marks its whole subtree, down to the file below the 300 levels.
    db->SetHidden(lvl0, kHiddenByUser);
    EXPECT_EQ(db->HiddenMark(lvl0), kHiddenByUser);
    EXPECT_EQ(db->HiddenMark(lvl1), kHiddenByUser);
    EXPECT_EQ(db->HiddenMark(deep), kHiddenByUser);
    // The mark does not go up: the drive root stays shown.
    EXPECT_EQ(db->HiddenMark(Find(u"C:")), 0);
    // Unhide clears that one record only; the records below it keep their marks.
    db->Unhide(lvl0);
    EXPECT_EQ(db->HiddenMark(lvl0), 0);
    EXPECT_EQ(db->HiddenMark(lvl1), kHiddenByUser);
    db->SetHidden(deep, kDeletedByProgram);
    EXPECT_EQ(db->HiddenMark(deep), kDeletedByProgram);
    // The marks go to the hidden list in the database folder and must come back unchanged with a
    // new Load.
    ASSERT_TRUE(db->SaveHiddenList(dir.Path()));
    auto again = LoadedDatabase::Load(dir.Path());
    for (int32_t r = 0; r < db->RecordCount(); ++r) {
        ASSERT_EQ(again->HiddenMark(r), db->HiddenMark(r)) << r;
    }
    // Showing every record again must not bring the old list back at the next load.
    for (int32_t r = 0; r < again->RecordCount(); ++r) {
        again->Unhide(r);
    }
    ASSERT_TRUE(again->SaveHiddenList(dir.Path()));
    auto shown = LoadedDatabase::Load(dir.Path());
    for (int32_t r = 0; r < shown->RecordCount(); ++r) {
        ASSERT_EQ(shown->HiddenMark(r), 0) << r;
    }
}

TEST(LoadedDatabaseOrphans, BranchesWithoutADriveRootAreHidden) {
    test::TempFolder dir;
    RecordStore s;
    LoadRecordStore(dir.Path(), s);
    // A drive root; "kept" below it is reachable from a root.
    s.AddRecord(Entry(K(1024), 0, u"C:", true));
    s.AddRecord(Entry(K(1025), K(1024), u"kept", false));
    s.AddRecord(Entry(K(1026), K(777), u"lost", true));  // parent never reported
    s.AddRecord(Entry(K(1027), K(1026), u"inside", false));
    ASSERT_TRUE(SaveRecordStoreAt(s, false, 0));
    auto db = LoadedDatabase::Load(dir.Path());
    ASSERT_EQ(db->RecordCount(), 4);
    for (int32_t r = 0; r < 4; ++r) {
        const std::u16string name = db->NameOfRecord(r);
        // Records whose parent chain never reaches a drive root get kHiddenByUser on load; the
        // rooted ones keep 0.
        EXPECT_EQ(db->HiddenMark(r), (name == u"lost" || name == u"inside") ? kHiddenByUser : 0)
            << Utf16ToUtf8(name);
    }
    // An orphan's path starts at its topmost known folder, with no drive in front.
    EXPECT_EQ(db->PathOfRecord(db->RecordOfPath(u"lost\\inside", true)), u"lost\\inside");
}

TEST(LoadedDatabasePresence, BothOrEither) {
    test::TempFolder dir;
    EXPECT_FALSE(DatabasePresent(dir.Path()));
    EXPECT_FALSE(AnyDatabaseFilePresent(dir.Path()));
    // Only kavo.nrs exists: a database file is present but not the database, and Load gives an
    // empty database with kMissing.
    test::WriteBytes(dir.File(u"kavo.nrs"), {0, 0, 0, 0});
    EXPECT_FALSE(DatabasePresent(dir.Path()));
    EXPECT_TRUE(AnyDatabaseFilePresent(dir.Path()));
    DbStatus st;
    EXPECT_EQ(LoadedDatabase::Load(dir.Path(), &st)->RecordCount(), 0);
    EXPECT_EQ(st.code, DbStatus::Code::kMissing);
    test::WriteBytes(dir.File(u"kavo.frs"), {});
    // An empty kavo.frs beside it is enough for DatabasePresent.
    EXPECT_TRUE(DatabasePresent(dir.Path()));
}

// Two processes with the same database each save their own changes of the marks: neither
// loses the other's.
TEST(LoadedDatabaseHidden, TwoHoldersOfOneDatabaseKeepEachOthersMarks) {
    test::TempFolder dir;
    // A four-record database on C: to load twice.
    ASSERT_GT(
        test::MakeDatabase(
            dir.Path(), {{u"C:"}, {u"C:\\a.txt", 1, 1}, {u"C:\\b.txt", 1, 1}, {u"C:\\c.txt", 1, 1}})
            ->RecordCount(),
        0);
    auto first = LoadedDatabase::Load(dir.Path());
    // Two holders load the same files before either saves.
    auto second = LoadedDatabase::Load(dir.Path());
    const int32_t a = first->RecordOfPath(u"c:\\a.txt", true);
    const int32_t b = first->RecordOfPath(u"c:\\b.txt", true);
    const int32_t c = first->RecordOfPath(u"c:\\c.txt", true);
    ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0);
    first->SetHidden(a, kHiddenByUser);
    first->SetHidden(c, kHiddenByUser);
    // first saves marks for a and c.
    ASSERT_TRUE(first->SaveHiddenList(dir.Path()));
    second->SetHidden(b, kHiddenByUser);
    // second saves b without having seen first's marks; a and c must survive this save.
    ASSERT_TRUE(second->SaveHiddenList(dir.Path()));
    // first clears c; its save must drop c but keep b from second.
    first->Unhide(c);
    ASSERT_TRUE(first->SaveHiddenList(dir.Path()));
    auto loaded = LoadedDatabase::Load(dir.Path());
    EXPECT_EQ(loaded->HiddenMark(a), kHiddenByUser);
    EXPECT_EQ(loaded->HiddenMark(b), kHiddenByUser);
    EXPECT_EQ(loaded->HiddenMark(c), 0);
    // A write that fails says so.
    test::TempFolder blocked;
    ASSERT_GT(test::MakeDatabase(blocked.Path(), {{u"C:"}, {u"C:\\a.txt", 1, 1}})->RecordCount(),
              0);
    auto db = LoadedDatabase::Load(blocked.Path());
    // A folder takes the name kavo.hid.tmp, and the save that follows must then report failure.
    ASSERT_TRUE(platform::MakeDirectory(blocked.File(u"kavo.hid.tmp")));
    db->SetHidden(db->RecordOfPath(u"c:\\a.txt", true), kHiddenByUser);
    EXPECT_FALSE(db->SaveHiddenList(blocked.Path()));
}

// One half of the database holding items beside a missing or empty other is damage, not an
// empty database: a reload must not put it in place of a good one.
TEST(LoadedDatabasePresence, OneHalfWithItemsBesideAnEmptyOtherIsDamaged) {
    test::TempFolder good;
    ASSERT_EQ(test::MakeDatabase(good.Path(), {{u"C:"}, {u"C:\\a.txt", 1, 1}})->RecordCount(), 2);
    // The two halves of a good two-record database, copied into each case.
    const auto frs = platform::ReadWholeFile(good.File(u"kavo.frs"));
    const auto nrs = platform::ReadWholeFile(good.File(u"kavo.nrs"));
    ASSERT_TRUE(frs && nrs);
    struct Case {
        bool frs_present;
        bool frs_empty;
        bool nrs_present;
        bool nrs_empty;
    };
    // Each case leaves one half holding items beside a missing or empty other; every case must
    // load as empty and report kDamaged.
    for (const Case c : {Case{true, true, true, false}, Case{false, false, true, false},
                         Case{true, false, true, true}, Case{true, false, false, false}}) {
        test::TempFolder dir;
        if (c.frs_present) {
            test::WriteBytes(dir.File(u"kavo.frs"), c.frs_empty ? std::vector<uint8_t>{} : *frs);
        }
        if (c.nrs_present) {
            test::WriteBytes(dir.File(u"kavo.nrs"), c.nrs_empty ? std::vector<uint8_t>{} : *nrs);
        }
        DbStatus st;
        EXPECT_EQ(LoadedDatabase::Load(dir.Path(), &st)->RecordCount(), 0);
        EXPECT_EQ(st.code, DbStatus::Code::kDamaged)
            << c.frs_present << c.frs_empty << c.nrs_present << c.nrs_empty;
    }
}

}  // namespace
}  // namespace kavo

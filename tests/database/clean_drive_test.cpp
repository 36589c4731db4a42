/*
 * Tests drive cleaning and the Ctrl-C save against real database files in a temporary folder. Each
 * test builds a store with LoadRecordStore and AddRecord and saves it. It then points
 * Process().database_folder at the folder only around the call under test. Finally it reads the
 * result back through LoadedDatabase, RecordStore or the raw bytes, including kavo.build.log.
 */
#include <gtest/gtest.h>

#include "database/clean.h"
#include "database/open_database.h"
#include "platform/file.h"
#include "process/process.h"
#include "tests/database/db_test_util.h"
#include "tests/support/test_support.h"

namespace kavo {
namespace {

using test::Entry;
using test::K;

TEST(CleanDrive, EmptiesOneDriveAndForcesAFullScan) {
    test::TempFolder dir;
    {
        RecordStore s;
        LoadRecordStore(dir.Path(), s);
        // All three C: records, including the one under mnt, must be gone after cleaning, while
        // D:'s two records stay.
        s.AddRecord(Entry(K(1024, u'C'), 0, u"C:", true));
        s.AddRecord(Entry(K(1025, u'C'), K(1024, u'C'), u"mnt", true));
        s.AddRecord(Entry(K(5, u'C', 1), K(1025, u'C'), u"on the mounted volume", false));
        s.AddRecord(Entry(K(1024, u'D'), 0, u"D:", true));
        s.AddRecord(Entry(K(1025, u'D'), K(1024, u'D'), u"kept", false));
        // Slots 2 and 3 are C: and D:. Both get the same journal fields, so the test can see that
        // only C:'s are reset.
        for (uint32_t d : {2u, 3u}) {
            s.Drive(d).serial = 0x1234;
            s.Drive(d).journal_id = 9;
            s.Drive(d).next_usn = 88;
            s.Drive(d).display_name = u"Disk";
        }
        // Stamped with time 500 so the later check can show that cleaning keeps the database time.
        ASSERT_TRUE(SaveRecordStoreAt(s, true, 500));
    }
    // CleanDrive finds the database through process-wide state, so the folder is set just around
    // the call and cleared for later tests.
    Process().database_folder = dir.Path();
    // A lower-case letter still cleans drive C:.
    CleanDrive(u'c');
    Process().database_folder.clear();

    auto db = LoadedDatabase::Load(dir.Path());
    EXPECT_EQ(test::AllPaths(*db), (std::vector<std::u16string>{u"D:", u"D:\\kept"}));
    EXPECT_EQ(db->DatabaseTime(), 500u);
    EXPECT_EQ(db->Drive(2).serial, 0u);
    EXPECT_EQ(db->Drive(2).journal_id, 0u);
    EXPECT_EQ(db->Drive(2).next_usn, 0);
    // Only the journal fields are zeroed. The cleaned drive keeps its display name.
    EXPECT_EQ(db->Drive(2).display_name, u"Disk");
    EXPECT_EQ(db->Drive(3).serial, 0x1234u);
    EXPECT_EQ(db->Drive(3).next_usn, 88);
    const std::vector<uint8_t> log = test::ReadBytes(dir.File(u"kavo.build.log"));
    const std::string text(log.begin(), log.end());
    // CleanDrive writes its progress to kavo.build.log in the database folder, spelled as the code
    // writes it.
    EXPECT_NE(text.find("Openning database.."), std::string::npos);
    EXPECT_NE(text.find("Database opened."), std::string::npos);
}

TEST(CleanDrive, AFileThatCannotBeReadLeavesTheDatabaseAsItIs) {
    test::TempFolder dir;
    {
        RecordStore s;
        LoadRecordStore(dir.Path(), s);
        s.AddRecord(Entry(K(1024, u'C'), 0, u"C:", true));
        s.AddRecord(Entry(K(1024, u'D'), 0, u"D:", true));
        ASSERT_TRUE(SaveRecordStoreAt(s, true, 500));
    }
    // A folder where kavo.nrs should be: there, but not readable as a file.
    ASSERT_TRUE(platform::ReplaceFileAtomic(dir.File(u"kavo.nrs"), dir.File(u"names")));
    ASSERT_TRUE(platform::MakeDirectory(dir.File(u"kavo.nrs")));
    // Kept to show that the records file is untouched, byte for byte, when the names file cannot
    // be read.
    const std::vector<uint8_t> frs = test::ReadBytes(dir.File(u"kavo.frs"));
    RecordStore probe;
    // The loader reports Unreadable rather than Damaged and leaves the probe store empty.
    EXPECT_TRUE(LoadRecordStore(dir.Path(), probe).Unreadable());
    EXPECT_EQ(probe.RecordCount(), 0);

    Process().database_folder = dir.Path();
    CleanDrive(u'c');
    Process().database_folder.clear();
    EXPECT_EQ(test::ReadBytes(dir.File(u"kavo.frs")), frs);
    const std::vector<uint8_t> log = test::ReadBytes(dir.File(u"kavo.build.log"));
    EXPECT_NE(std::string(log.begin(), log.end()).find("could not be read"), std::string::npos);
}

TEST(OpenDatabase, CtrlCSavesTheStoreOnce) {
    test::TempFolder dir;
    RecordStore s;
    LoadRecordStore(dir.Path(), s);
    {
        // While this object lives, Process().open_database points at it. It is null again once the
        // scope ends, as checked below.
        OpenDatabase open(s);
        s.AddRecord(Entry(K(1024), 0, u"C:", true));
        IOpenDatabase* db = Process().open_database.load();
        ASSERT_NE(db, nullptr);
        // The first save writes the store while it holds only C:.
        db->SaveOnce();
        s.AddRecord(Entry(K(1025), K(1024), u"after", false));
        db->SaveOnce();  // a second Ctrl-C finds the store saved
        // A store saves at most once, so a direct save now fails too and "after" never reaches
        // disk.
        EXPECT_FALSE(SaveRecordStore(s, false));
    }
    EXPECT_EQ(Process().open_database.load(), nullptr);
    EXPECT_EQ(LoadedDatabase::Load(dir.Path())->RecordCount(), 1);
}

}  // namespace
}  // namespace kavo

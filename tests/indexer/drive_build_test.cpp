/*
 * Builds of a single drive into a RecordStore are driven through BuildOneDrive and
 * CBuildCommand::LocalBuild against FakeAccess. FakeAccess answers drive, mount and NTFS scan
 * queries from its fields, while non-NTFS drives are walked over a real temporary folder tree. The
 * fixture points the process-wide database folder, settings path and build log at a temporary
 * folder, so each test can read the log text and the building-drive setting after a build. Further
 * tests check the listener that feeds scan reports to the store, build argument parsing, and the
 * names and exclusion of the build lock and stop event.
 */
#include "indexer/drive_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "base/text.h"
#include "database/database_files.h"
#include "indexer/build_command.h"
#include "indexer/build_exit_codes.h"
#include "indexer/build_platform.h"
#include "indexer/kv_to_db_listener.h"
#include "platform/file.h"
#include "process/process.h"
#include "settings/settings.h"
#include "tests/support/test_support.h"

namespace kavo::build {
namespace {

// info_fails makes VolumeInfo return nothing, as if the serial number could not be read.
struct FakeDrive {
    uint32_t type = scan::kDriveFixed;
    std::u16string fs = u"NTFS";
    uint32_t serial = 0x5EED;
    bool info_fails = false;
};

// The machine as building a drive sees it: drives, mounts and an NTFS scanner that
// reports what it was asked and answers as told.
class FakeAccess final : public IVolumeAccess, public scan::IDriveQueries {
  public:
    // IDriveQueries
    std::vector<char16_t> LogicalDrives() override {
        std::vector<char16_t> v;
        // drives is a std::map, so letters come back in ascending order.
        for (const auto& [l, d] : drives) {
            v.push_back(l);
        }
        return v;
    }
    // Letters not in drives report type 1.
    uint32_t DriveType(char16_t l) override { return drives.count(l) ? drives[l].type : 1; }
    std::optional<scan::VolumeInformation> VolumeInfo(char16_t l) override {
        if (!drives.count(l) || drives[l].info_fails) {
            return std::nullopt;
        }
        return scan::VolumeInformation{drives[l].serial, drives[l].fs};
    }
    bool RawVolumeOpens(char16_t) override { return true; }
    bool HasDriveMarker(char16_t) override { return false; }
    std::vector<char16_t> WmiDrives() override { return {}; }

    // IVolumeAccess
    scan::IDriveQueries& Drives() override { return *this; }
    std::u16string DisplayName(char16_t l) override {
        return u"Disk (" + std::u16string(1, l) + u":)";
    }
    std::vector<scan::MountPoint> MountPoints(char16_t) override { return mounts; }
    // The key depends only on the folder's length; "C:\mnt\data\" is 12 units, so the key combines
    // 0x10C with the drive index.
    uint64_t MountKey(const std::u16string& folder, uint32_t drive_index) override {
        return scan::CombineMountKey(0x100 + folder.size(), drive_index);
    }
    // Scanning records the device, the volume number and the journal state passed in, before it is
    // changed. A full scan removes the volume's records, adds one folder record and sets the state
    // to {0xAB, 4096}. A changes-only scan advances next_usn by 100, for example 500 to 600. Other
    // results leave records and state untouched.
    NtfsScanResult ScanNtfs(const std::u16string& device,
                            const NtfsVolumeTarget& target,
                            IKvListener& listener,
                            const IIgnoreRules&,
                            JournalState* state) override {
        scans.push_back({device, target.volume_number, *state});
        const NtfsScanResult r =
            results.count(device) ? results[device] : NtfsScanResult::kFullScan;
        if (r == NtfsScanResult::kFullScan) {
            listener.OnRemoveVolume(target.drive_letter, target.volume_number);
            ScanEntry e;
            // The volume tag goes in the upper 32 bits and record number 5 in the lower ones.
            e.key = (static_cast<uint64_t>(target.VolumeTag()) << 32) | 5;
            e.is_folder = 1;
            const std::u16string name = target.IsMounted() ? u"vol" : u"root";
            e.name = name;
            listener.OnFileAdded(e);
            *state = {0xAB, 4096};
        } else if (r == NtfsScanResult::kChangesOnly) {
            state->next_usn += 100;
        }
        if (stop_in_scan) {
            Process().interrupted.store(true);  // as the stop event or Ctrl-C sets it
        }
        return r;
    }
    // Walks the fixture's real tree whatever the letter, and counts the walks.
    scan::WalkStats Walk(char16_t letter, IKvListener& listener) override {
        ++walks;
        scan::WalkOptions o;
        o.root = walk_root;
        return scan::WalkVolume(letter, listener, o);
    }

    struct ScanCall {
        std::u16string device;
        uint32_t volume;
        JournalState state;
    };
    std::map<char16_t, FakeDrive> drives;
    std::vector<scan::MountPoint> mounts;
    std::map<std::u16string, NtfsScanResult> results;
    std::vector<ScanCall> scans;
    std::u16string walk_root;
    int walks = 0;
    bool stop_in_scan = false;
};

class DriveBuildTest : public ::testing::Test {
  protected:
    // Builds tree\sub\f.txt, so a walk finds one folder and one file below the root.
    void SetUp() override {
        Process().database_folder = tmp_.Path();
        Process().settings_path = tmp_.File(u"kavo.ini");
        ASSERT_TRUE(Process().build_log.Open(tmp_.File(u"kavo.build.log"), false));
        const std::u16string tree = tmp_.File(u"tree");
        ASSERT_TRUE(platform::MakeDirectory(tree));
        ASSERT_TRUE(platform::MakeDirectory(tree + u"\\sub"));
        ASSERT_TRUE(platform::WriteWholeFile(tree + u"\\sub\\f.txt", "abc", 3));
        access_.walk_root = tree + u"\\";
    }
    void TearDown() override {
        Process().build_log.Close();
        // interrupted is process-wide, and the stop tests set it, so it is reset after each test.
        Process().interrupted.store(false);
    }

    // Closes the log so its bytes can be read, then reopens it for later builds; CR bytes are
    // dropped so the expected text uses "\n" only.
    std::string Log() {
        Process().build_log.Close();
        const auto bytes = platform::ReadWholeFile(tmp_.File(u"kavo.build.log"));
        Process().build_log.Open(tmp_.File(u"kavo.build.log"), true);
        std::string text;
        if (bytes) {
            for (uint8_t b : *bytes) {
                if (b != '\r') {  // the log is a text-mode file on Windows
                    text.push_back(static_cast<char>(b));
                }
            }
        }
        return text;
    }
    DriveBuildResult Build(char16_t letter) {
        return BuildOneDrive(letter, store_, rules_, access_, Process().settings_path);
    }

    test::TempFolder tmp_;
    FakeAccess access_;
    RecordStore store_;
    NoIgnoreRules rules_;
};

// Slots are indexed from A, so F is slot 5. The walk yields 3 records, and the building-drive
// setting is empty again once the build ends.
TEST_F(DriveBuildTest, NonNtfsDriveIsWalkedAndItsSlotFilled) {
    access_.drives[u'F'] = {scan::kDriveRemovable, u"FAT32", 0x77};
    const DriveBuildResult r = Build(u'F');
    EXPECT_TRUE(r.built);
    EXPECT_EQ(access_.walks, 1);
    EXPECT_TRUE(access_.scans.empty());
    EXPECT_EQ(store_.RecordCount(), 3);  // F:, sub, f.txt
    const DriveSlot& slot = store_.Drive(5);
    EXPECT_EQ(slot.serial, 0x77u);
    EXPECT_EQ(slot.built, 1);
    EXPECT_NE(slot.build_time, 0u);
    EXPECT_EQ(slot.display_name, u"Disk (F:)");
    EXPECT_EQ(Settings(Process().settings_path).Get(settings::kBuildingDrive), u"");
    const std::string log = Log();
    EXPECT_NE(log.find("--\nBuilding drive F\n(Non-NTFS Mode)\n"
                       "Route: folder walk (the file system is FAT32)\n"
                       "Deleting all records for drive F\nPerforming full scan..\n"
                       "Recorded 1 folders, 1 files.\nDrive build done ("),
              std::string::npos)
        << log;
}

// A walked drive's items keep their record numbers across builds: files added before them in
// scan order (here at the root, listed first) get new numbers instead of shifting theirs, so
// that what is kept by record (digests) stays with its file. A removed item's number is not
// given to another.
TEST_F(DriveBuildTest, AWalkedDriveKeepsItsRecordNumbersAcrossBuilds) {
    access_.drives[u'F'] = {scan::kDriveRemovable, u"FAT32", 0x77};
    const std::u16string tree = access_.walk_root;
    ASSERT_TRUE(platform::WriteWholeFile(tree + u"sub\\g.txt", "g", 1));
    ASSERT_TRUE(platform::WriteWholeFile(tree + u"sub\\gone.txt", "x", 1));
    // Maps each lower-case name to its record key, so the two builds can be compared by name.
    auto keys = [&] {
        std::map<std::u16string, RecordKey> out;
        store_.ForEachRecord(
            [&](std::u16string_view name_key, const NameRecord& n, const FileRecord& r) {
                out[std::u16string(KeyLowerName(name_key, n.length))] = r.key;
            });
        return out;
    };
    ASSERT_TRUE(Build(u'F').built);
    const std::map<std::u16string, RecordKey> first = keys();
    ASSERT_EQ(first.size(), 5u);  // f:, sub, f.txt, g.txt, gone.txt
    ASSERT_TRUE(platform::WriteWholeFile(tree + u"a-new.txt", "n", 1));
    ASSERT_TRUE(platform::WriteWholeFile(tree + u"sub\\b-new.txt", "n", 1));
    ASSERT_TRUE(platform::RemoveFile(tree + u"sub\\gone.txt"));
    ASSERT_TRUE(Build(u'F').built);
    const std::map<std::u16string, RecordKey> second = keys();
    // 5 items + 2 new - 1 removed = 6.
    ASSERT_EQ(second.size(), 6u);
    uint32_t highest = 0;
    for (const auto& [name, key] : first) {
        highest = std::max(highest, RecordNumberOf(key));
        if (name != u"gone.txt") {
            EXPECT_EQ(second.at(name), key) << Utf16ToUtf8(name);
        }
    }
    EXPECT_GT(RecordNumberOf(second.at(u"a-new.txt")), highest);
    EXPECT_GT(RecordNumberOf(second.at(u"b-new.txt")), highest);
    EXPECT_NE(second.at(u"a-new.txt"), second.at(u"b-new.txt"));
    // The parents follow the kept numbers.
    store_.ForEachRecord([&](std::u16string_view, const NameRecord&, const FileRecord& r) {
        if (r.parent_key != 0) {
            EXPECT_NE(store_.FindFolder(r.parent_key), nullptr);
        }
    });
}

// Each of the three failure results falls back to a walk and clears the journal fields of both the
// drive's slot (D is slot 3) and a mounted volume on drive index 3. The record count stays 3 each
// time because every walk replaces the drive's records.
TEST_F(DriveBuildTest, NtfsDriveThatCannotBeReadRawIsWalkedWithItsJournalStateCleared) {
    access_.drives[u'D'] = {};
    const std::u16string device = scan::DriveDevicePath(u'D');
    for (NtfsScanResult why :
         {NtfsScanResult::kOpenFailed, NtfsScanResult::kNotNtfs, NtfsScanResult::kMftFailed}) {
        DriveSlot& slot = store_.Drive(3);
        slot.serial = 0x5EED;
        slot.journal_id = 9;
        slot.next_usn = 77;
        const uint32_t mounted = store_.GetVolumeNumber(scan::CombineMountKey(0x999, 3));
        store_.Volume(mounted).journal_id = 9;
        store_.Volume(mounted).next_usn = 55;
        access_.results[device] = why;
        const int walks = access_.walks;
        EXPECT_TRUE(Build(u'D').built);
        EXPECT_EQ(access_.walks, walks + 1);
        EXPECT_EQ(slot.journal_id, 0u);
        EXPECT_EQ(slot.next_usn, 0);
        EXPECT_EQ(store_.Volume(mounted).journal_id, 0u);
        EXPECT_EQ(store_.Volume(mounted).next_usn, 0);
        EXPECT_EQ(store_.RecordCount(), 3);
    }
    const std::string log = Log();
    for (const char* why :
         {"its raw volume could not be opened", "its raw volume does not read as NTFS",
          "its master file table could not be read"}) {
        EXPECT_NE(log.find(std::string("(NTFS Mode)\nRoute: folder walk, no ignore rules apply "
                                       "(the volume reports NTFS but ") +
                           why + ")\nDeleting all records for drive D"),
                  std::string::npos)
            << why << "\n"
            << log;
    }
}

// A fixed NTFS drive with serial 0, or with unreadable volume information, is not built and is
// never scanned.
TEST_F(DriveBuildTest, SerialNumberDecidesBetweenBuildingCancellingAndAFreshScan) {
    access_.drives[u'C'] = {scan::kDriveFixed, u"NTFS", 0};
    EXPECT_FALSE(Build(u'C').built);
    access_.drives[u'C'].info_fails = true;
    EXPECT_FALSE(Build(u'C').built);
    EXPECT_TRUE(access_.scans.empty());
    EXPECT_EQ(Settings(Process().settings_path).Get(settings::kBuildingDrive), u"");
    EXPECT_NE(Log().find("Error getting drive serial number: C, build canceled."),
              std::string::npos);

    // A network drive without volume information is built under the serial 0xFFFFFFFF.
    access_.drives[u'N'] = {scan::kDriveRemote, u"", 0, true};
    EXPECT_TRUE(Build(u'N').built);
    EXPECT_EQ(store_.Drive(13).serial, 0xFFFFFFFFu);

    // Same serial and records in the store: the stored position goes to the scanner.
    access_.drives[u'C'] = {scan::kDriveFixed, u"NTFS", 0x1234};
    store_.Drive(2) = DriveSlot{};
    store_.Drive(2).serial = 0x1234;
    store_.Drive(2).journal_id = 0xAB;
    store_.Drive(2).next_usn = 500;
    // The fake adds 100 to the stored 500, so the slot must hold 600 afterwards.
    access_.results[scan::DriveDevicePath(u'C')] = NtfsScanResult::kChangesOnly;
    EXPECT_TRUE(Build(u'C').built);
    ASSERT_EQ(access_.scans.size(), 1u);
    EXPECT_EQ(access_.scans[0].state.next_usn, 500);
    EXPECT_EQ(store_.Drive(2).next_usn, 600);
    // A new serial (the volume was replaced) clears the stored position.
    access_.drives[u'C'].serial = 0x4321;
    EXPECT_TRUE(Build(u'C').built);
    // scans[1] holds the state passed in, before the fake's full scan set it to {0xAB, 4096}.
    EXPECT_EQ(access_.scans[1].state.journal_id, 0u);
    EXPECT_EQ(access_.scans[1].state.next_usn, 0);
    EXPECT_EQ(store_.Drive(2).serial, 0x4321u);
    const std::string log = Log();
    EXPECT_NE(log.find("Route: change journal (the stored journal position is valid)"),
              std::string::npos);
}

// The earlier volume's record uses the record number 40, drive index 2 and that volume's number,
// so its removal shows that the volume was dropped.
TEST_F(DriveBuildTest, MountedVolumesAreScannedInTheirSlotsAndUnmountedOnesDropped) {
    access_.drives[u'C'] = {};
    // A volume from an earlier build that is no longer mounted, with a record of its own.
    const uint32_t gone = store_.GetVolumeNumber(scan::CombineMountKey(0x777, 2));
    ScanEntry e;
    e.key = MakeRecordKey(40, 2, gone);
    e.name = u"old.txt";
    store_.AddRecord(e);
    access_.mounts = {{u"C:\\mnt\\data\\", u"1111-aaaa"}};

    EXPECT_TRUE(Build(u'C').built);
    ASSERT_EQ(access_.scans.size(), 2u);
    // The mount's GUID text becomes the \\?\Volume{...} device path that the scanner receives.
    EXPECT_EQ(access_.scans[1].device, u"\\\\?\\Volume{1111-aaaa}");
    const uint32_t number = access_.scans[1].volume;
    ASSERT_NE(number, 0u);
    EXPECT_NE(number, gone);
    EXPECT_EQ(store_.Volume(number).GuidText(), u"1111-aaaa");
    EXPECT_EQ(store_.Volume(number).next_usn, 4096);
    EXPECT_TRUE(store_.Volume(gone).IsFree());
    EXPECT_EQ(store_.RecordCount(), 2);  // root of C and root of the mounted volume

    // The next build keeps the slot; after the drive's own full scan removed every mounted
    // volume's records, the mounted volume is scanned in full as well.
    EXPECT_TRUE(Build(u'C').built);
    ASSERT_EQ(access_.scans.size(), 4u);
    EXPECT_EQ(access_.scans[3].volume, number);
    // The slot kept next_usn 4096 from the first build, yet the scanner must receive 0.
    EXPECT_EQ(access_.scans[3].state.next_usn, 0);
    EXPECT_EQ(store_.RecordCount(), 2);
}

// A stop request (the same flag as Ctrl-C) ends the build at its next check: a drive cut
// short in its full scan leaves the database files as they were; changes read from a journal
// are whole up to their position and saved. Each way ends with its exit code.
TEST_F(DriveBuildTest, AStoppedBuildKeepsTheDatabaseWholeAndSaysSoInItsExitCode) {
    access_.drives[u'D'] = {};
    const std::u16string device = scan::DriveDevicePath(u'D');
    const std::u16string frs = tmp_.File(u"kavo.frs");
    CBuildCommand command(access_);
    BuildArgs d;
    d.drive = u'D';
    ASSERT_EQ(command.LocalBuild(d), kBuildExitSucceeded);
    const std::optional<std::vector<uint8_t>> old = platform::ReadWholeFile(frs);
    ASSERT_TRUE(old);

    struct Case {
        const char* what;
        NtfsScanResult route;
        bool stop;
        bool serial_fails;
        uint32_t code;
        bool files_kept;
        const char* log;
    };
    const Case cases[] = {
        {"stopped in a full scan", NtfsScanResult::kFullScan, true, false, kBuildExitStopped, true,
         "Drive D stopped during a full scan: the database keeps its previous records.\n--\n"
         "Build stopped: the database files are kept as they were.\n"
         "Build stopped on request."},
        {"stopped in the journal", NtfsScanResult::kChangesOnly, true, false, kBuildExitStopped,
         false,
         "Drive D stopped: the changes read so far are kept.\n--\nWriting database..\n"
         "Database written.\nBuild stopped on request."},
        {"the drive asked for was not built", NtfsScanResult::kChangesOnly, false, true,
         kBuildExitFailed, true, "ERROR: no drive was built."},
        {"done", NtfsScanResult::kChangesOnly, false, false, kBuildExitSucceeded, false,
         "Database written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(platform::WriteWholeFile(frs, old->data(), old->size()));
        Process().interrupted.store(false);
        access_.results[device] = c.route;
        access_.stop_in_scan = c.stop;
        access_.drives[u'D'].info_fails = c.serial_fails;
        EXPECT_EQ(command.LocalBuild(d), c.code);
        // Both sides are optionals, so a file that could not be read would also differ from old.
        EXPECT_EQ(platform::ReadWholeFile(frs) == old, c.files_kept);
        EXPECT_EQ(Settings(Process().settings_path).Get(settings::kBuildingDrive), u"");
        const std::string log = Log();
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        RecordStore saved;
        EXPECT_FALSE(LoadRecordStore(tmp_.Path(), saved).Unreadable());
        // Whether kept or rewritten, the saved database holds only the one root record from the
        // fake's full scan.
        EXPECT_EQ(saved.RecordCount(), 1);
        Process().build_log.Close();
        ASSERT_TRUE(Process().build_log.Open(tmp_.File(u"kavo.build.log"), false));
    }
}

// A rename through OnFileChanged, given the old name, keeps one record under the new name.
// OnRemoveVolume for C clears C's records, and OnDriveBuilt marks slot 2 as built with a time.
TEST(KvToDbListener, ForwardsEveryReportToTheStore) {
    RecordStore store;
    CKvToDbListener l(store);
    ScanEntry e;
    e.key = MakeRecordKey(1025, 2);
    e.parent_key = MakeRecordKey(1024, 2);
    e.name = u"a.txt";
    e.size = 5;
    l.OnFileAdded(e);
    e.size = 9;
    l.OnFileChanged(e, std::nullopt);
    bool seen = false;
    store.ForEachRecord([&](std::u16string_view, const NameRecord&, const FileRecord& r) {
        seen = r.key == e.key && r.size == 9;
    });
    EXPECT_TRUE(seen);
    const std::u16string new_name = u"b.txt";
    e.name = new_name;
    l.OnFileChanged(e, std::u16string_view(u"a.txt"));
    EXPECT_EQ(store.RecordCount(), 1);
    // Removing by the new name succeeds only if the rename stored b.txt.
    EXPECT_TRUE(store.RemoveRecord(e));
    store.AddRecord(e);
    l.OnFileRemoved(e);
    EXPECT_EQ(store.RecordCount(), 0);
    store.AddRecord(e);
    l.OnRemoveVolume(u'C', 0);
    EXPECT_EQ(store.RecordCount(), 0);
    l.OnIgnoredFolder(u"C:\\x");
    EXPECT_EQ(l.IgnoredFolders(), std::vector<std::u16string>{u"C:\\x"});
    l.OnDriveBuilt(u'C');
    EXPECT_EQ(store.Drive(2).built, 1);
    EXPECT_NE(store.Drive(2).build_time, 0u);
}

// The drive letter is upper-cased. A digit is an invalid drive. Two letters, or an option in the
// wrong case, is unrecognized.
TEST(BuildArgsTest, Table) {
    struct Case {
        std::vector<std::u16string> args;
        BuildArgsError error;
        bool delegate, remote;
        char16_t drive;
    };
    const Case cases[] = {
        {{}, BuildArgsError::kNone, false, false, 0},
        {{u"d"}, BuildArgsError::kNone, false, false, u'D'},
        {{u"--delegate", u"C"}, BuildArgsError::kNone, true, false, u'C'},
        {{u"--remoteDrives"}, BuildArgsError::kNone, false, true, 0},
        {{u"1"}, BuildArgsError::kInvalidDrive, false, false, 0},
        {{u"CD"}, BuildArgsError::kUnrecognized, false, false, 0},
        {{u"--Delegate"}, BuildArgsError::kUnrecognized, false, false, 0},
    };
    for (const Case& c : cases) {
        Args args = {u"kavo", u"build"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        BuildArgs out;
        EXPECT_EQ(ParseBuildArgs(args, &out), c.error);
        if (c.error == BuildArgsError::kNone) {
            EXPECT_EQ(out.delegate, c.delegate);
            EXPECT_EQ(out.remote_drives, c.remote);
            EXPECT_EQ(out.drive, c.drive);
        }
    }
}

// Backslashes become forward slashes between the global prefix and |KAVO_BUILD_STOP. The session
// form drops the prefix, and an empty folder still yields a name.
TEST(BuildLockTest, TheStopEventIsNamedLikeTheLock) {
    struct Case {
        std::u16string folder, event, session;
    };
    const Case cases[] = {
        {u"C:\\Users\\ann\\.kavo\\", u"Global\\C:/Users/ann/.kavo/|KAVO_BUILD_STOP",
         u"C:/Users/ann/.kavo/|KAVO_BUILD_STOP"},
        {u"D:\\my db\\", u"Global\\D:/my db/|KAVO_BUILD_STOP", u"D:/my db/|KAVO_BUILD_STOP"},
        {u"\\\\server\\share\\kavo\\", u"Global\\//server/share/kavo/|KAVO_BUILD_STOP",
         u"//server/share/kavo/|KAVO_BUILD_STOP"},
        {u"", u"Global\\|KAVO_BUILD_STOP", u"|KAVO_BUILD_STOP"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildStopEventName(c.folder), c.event);
        EXPECT_EQ(SessionObjectName(c.event), c.session);
        // The lock of the same folder differs only in its tail.
        EXPECT_EQ(BuildLockName(c.folder) + u"_STOP", c.event);
    }
    // A name without the global prefix is already the session's.
    EXPECT_EQ(SessionObjectName(u"Local\\x"), u"Local\\x");
}

// A second lock on the same name fails while the first is held; once both leave scope, the name
// can be taken again.
TEST(BuildLockTest, NameAndExclusion) {
    EXPECT_EQ(BuildLockName(u"C:\\Users\\ann\\.kavo\\"), u"Global\\C:/Users/ann/.kavo/|KAVO_BUILD");
    test::TempFolder tmp;
    const std::u16string name = BuildLockName(tmp.Path());
    {
        BuildLock first;
        ASSERT_TRUE(first.Acquire(name));
        BuildLock second;
        EXPECT_FALSE(second.Acquire(name));
    }
    BuildLock again;
    EXPECT_TRUE(again.Acquire(name));
}

}  // namespace
}  // namespace kavo::build

// Whole volumes through the image seam: the Windows-made volumes against The Sleuth Kit's
// listings, and volumes made here with ntfs-3g for the ignore rules and the change scan.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/text.h"
#include "platform/raw_volume_file.h"
#include "process/process.h"
#include "scan/mft_parser.h"
#include "scan/ntfs_decoded_volume.h"
#include "scan/usn_record.h"
#include "tests/scan_ntfs/ntfs_test_support.h"
#include "tests/support/test_support.h"

namespace kavo::test {
namespace {

// Turns a backslash path into the host's forward-slash UTF-8 form for the shell and the file
// streams; for example, "a\\b" becomes "a/b".
std::string Host(const std::u16string& windows_form) {
    std::u16string p = windows_form;
    ReplaceAll(p, u'\\', u'/');
    return Utf16ToUtf8(p);
}

// Returns std::system's raw status. On POSIX this is a wait status, so exit codes are read with
// WEXITSTATUS below, while a comparison with 0 still means the command exited with 0.
int Shell(const std::string& command) {
    return std::system(command.c_str());
}

// Opens the image file as a raw volume that starts offset bytes in. On failure it records a
// non-fatal failure with the error code and returns null, so callers still ASSERT on the result.
std::unique_ptr<platform::IRawVolume> Open(const std::string& host_path, uint64_t offset = 0) {
    uint32_t error = 0;
    auto v = OpenImageVolume(Utf8ToUtf16(host_path), offset, &error);
    EXPECT_TRUE(v) << host_path << " error " << error;
    return v;
}

// Each case decompresses an image into its own temporary folder, scans it in full as drive E:, and
// compares what was found with The Sleuth Kit's listing for that image.
TEST(NtfsImage, WindowsVolumesAgreeWithTheSleuthKit) {
    struct Case {
        const char* packed;
        const char* unpack;
        const char* listing;
        uint64_t offset;
    } cases[] = {
        {"gontfs-charlie/charlie.dd.bz2", "bzip2 -dc", "gontfs-charlie/tsk_fls.txt", 0},
        {"dfir-ntfs-index/ntfs_index.raw.gz", "gzip -dc", "dfir-ntfs-index/tsk_fls.txt", 65536},
        {"win10-samples/ntfs-lastaccess.raw.gz", "gzip -dc",
         "win10-samples/ntfs-lastaccess.tsk_fls.txt", 65536},
        {"win10-samples/ntfs-ptrn.raw.gz", "gzip -dc", "win10-samples/ntfs-ptrn.tsk_fls.txt",
         65536},
        {"win10-samples/ntfs-ramslack.raw.gz", "gzip -dc",
         "win10-samples/ntfs-ramslack.tsk_fls.txt", 65536},
        {"win10-samples/ntfs-si-vs-fn.raw.gz", "gzip -dc",
         "win10-samples/ntfs-si-vs-fn.tsk_fls.txt", 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packed);
        TempFolder tmp;
        const std::string image = Host(tmp.File(u"volume.img"));
        ASSERT_EQ(
            Shell(std::string(c.unpack) + " '" +
                  SharedDataHostPath(std::string("ntfs/") + c.packed) + "' > '" + image + "'"),
            0);
        // offset is the byte at which the NTFS volume starts inside the image file; for some
        // images this is 65536, for one it is 0.
        auto volume = Open(image, c.offset);
        ASSERT_TRUE(volume);
        RecordingListener listener;
        NoIgnoreRules rules;
        NtfsVolumeTarget target;
        target.drive_letter = u'E';
        JournalState state;
        // The state passed in is empty, so the first scan of each image must be a full one.
        ASSERT_EQ(ScanNtfsVolume(*volume, target, listener, rules, &state),
                  NtfsScanResult::kFullScan);
        ASSERT_FALSE(listener.calls.empty());
        EXPECT_EQ(listener.calls[0].what, "removevolume");
        auto found = FoundByRecord(listener);
        // MFT record 5 is the volume's root and is reported under the drive's name.
        ASSERT_TRUE(found.count(5));
        EXPECT_EQ(found[5].name, u"E:");
        auto listed = ReadFlsListing(SharedDataHostPath(std::string("ntfs/") + c.listing));
        auto bad = CompareWithListing(found, listed);
        EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
        // Counts the listing's user records: record numbers from 16 up whose first path does not
        // start with $Extend (rfind at position 0 is a starts-with test). The scan must find
        // exactly these plus the root.
        size_t user_records = 0;
        for (auto& [record, items] : listed)
            if (record >= 16 && items[0].path.rfind("$Extend", 0) != 0)
                ++user_records;
        EXPECT_EQ(found.size(), user_records + 1);

        // None of these volumes has a change journal: every build scans them in full.
        RecordingListener again;
        // state is reused from the first scan; without a journal the second scan must again be
        // full and find the same number of records.
        EXPECT_EQ(ScanNtfsVolume(*volume, target, again, rules, &state), NtfsScanResult::kFullScan);
        EXPECT_EQ(FoundByRecord(again).size(), found.size());
    }
}

// The command-line tool prints one line per listener call of the full scan.
TEST(NtfsImage, ScanToolPrintsEveryListenerCall) {
    TempFolder tmp;
    const std::string image = Host(tmp.File(u"charlie.img"));
    const std::string out = Host(tmp.File(u"out.txt"));
    ASSERT_EQ(Shell("bzip2 -dc '" + SharedDataHostPath("ntfs/gontfs-charlie/charlie.dd.bz2") +
                    "' > '" + image + "'"),
              0);
    // KAVO_NTFSSCAN is the path of the command-line scan tool, given at build time.
    const std::string tool = KAVO_NTFSSCAN;
    // Run without options, the tool writes the listener calls as tab-separated lines and reports
    // the volume as drive C.
    ASSERT_EQ(Shell("'" + tool + "' '" + image + "' > '" + out + "'"), 0);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "removevolume\tC\t0");
    EXPECT_EQ(lines.back(), "built\tC");
    // The root: record 5 with sequence 5 on drive C: (slot 2), no parent, a folder, named
    // by the drive.
    EXPECT_EQ(lines[1], "add\t0005000200000005\t0000000000000000\t1\t0\t0\tC:");

    auto volume = Open(image);
    ASSERT_TRUE(volume);
    RecordingListener listener;
    NoIgnoreRules rules;
    NtfsVolumeTarget target;
    target.drive_letter = u'C';
    JournalState state;
    ASSERT_EQ(ScanNtfsVolume(*volume, target, listener, rules, &state), NtfsScanResult::kFullScan);
    // The tool's output must match the library's own full scan of the same image, call for call,
    // plus one trailing "built" line.
    EXPECT_EQ(lines.size(), listener.calls.size() + 1);  // and "built"

    // A volume that starts further into its file.
    const std::string disk = Host(tmp.File(u"disk.img"));
    ASSERT_EQ(Shell("gzip -dc '" + SharedDataHostPath("ntfs/dfir-ntfs-index/ntfs_index.raw.gz") +
                    "' > '" + disk + "'"),
              0);
    // --offset 65536 points the tool at the volume inside this disk image.
    ASSERT_EQ(Shell("'" + tool + "' '" + disk + "' --offset 65536 > '" + out + "'"), 0);
    std::ifstream at_offset(out);
    std::string first, second;
    std::getline(at_offset, first);
    std::getline(at_offset, second);
    EXPECT_EQ(first, "removevolume\tC\t0");
    EXPECT_EQ(second.substr(0, 4), "add\t");
    // Without the offset there is no volume at byte 0 of this image, so the tool must fail.
    EXPECT_NE(WEXITSTATUS(Shell("'" + tool + "' '" + disk + "' > /dev/null 2>&1")), 0);

    // Bad arguments and a file that is not a volume.
    EXPECT_EQ(WEXITSTATUS(Shell("'" + tool + "' 2>/dev/null")), 2);
    EXPECT_EQ(WEXITSTATUS(Shell("'" + tool + "' '" + out + "' 2>/dev/null")), 1);
}

// A volume made with ntfs-3g in a temporary folder, mounted while a test fills it.
class Ntfs3gVolume {
  public:
    explicit Ntfs3gVolume(int megabytes = 64) {
        image_ = Host(tmp_.File(u"vol.img"));
        mount_ = Host(tmp_.File(u"mnt"));
        // Makes a sparse image of the given size, formats it with mkntfs (forced on a plain file,
        // quick and quiet), and creates the mount folder. The && chain stops at the first step
        // that fails, and ok_ records whether all three succeeded.
        ok_ = Shell("truncate -s " + std::to_string(megabytes) + "M '" + image_ + "'") == 0 &&
              Shell("mkntfs -F -Q -q '" + image_ + "' >/dev/null 2>&1") == 0 &&
              Shell("mkdir -p '" + mount_ + "'") == 0;
    }
    bool Mount() {
        // Mount only tries if construction succeeded. streams_interface=windows lets "name:stream"
        // paths reach a file's named data streams, which Publish relies on.
        mounted_ = ok_ && Shell("ntfs-3g -o streams_interface=windows '" + image_ + "' '" + mount_ +
                                "'") == 0;
        return mounted_;
    }
    // Unmounts with fusermount and ignores the result; mounted_ is cleared either way. Tests
    // unmount before opening the image raw, so that what ntfs-3g wrote is in the image file.
    void Unmount() {
        if (mounted_)
            Shell("fusermount -u '" + mount_ + "'");
        mounted_ = false;
    }
    // The destructor unmounts, so a test that stops on a failed ASSERT does not leave the volume
    // mounted.
    ~Ntfs3gVolume() { Unmount(); }
    std::string At(const std::string& relative) const { return mount_ + "/" + relative; }
    void Folder(const std::string& relative) const { Shell("mkdir -p '" + At(relative) + "'"); }
    // The temporary stream is flushed and closed at the end of the statement; write errors are not
    // checked.
    void File(const std::string& relative, const std::string& content = "") const {
        std::ofstream(At(relative), std::ios::binary) << content;
    }
    void Hide(const std::string& relative) const {
        // ntfs-3g takes the file's attribute word big-endian through this attribute name. The
        // value 2 is the Windows hidden attribute, and the four bytes replace the whole word.
        const uint8_t be_hidden[4] = {0, 0, 0, 2};
        ASSERT_EQ(setxattr(At(relative).c_str(), "system.ntfs_attrib_be", be_hidden, 4, 0), 0);
    }
    const std::string& Image() const { return image_; }

  private:
    TempFolder tmp_;
    std::string image_, mount_;
    bool ok_ = false, mounted_ = false;
};

// Maps each "add" call to its path below the root, built by following parent record numbers (the
// key's low 32 bits) up to record 5. For example, t.txt in deep, Temp and other yields
// "other/Temp/deep/t.txt". The walk stops at 300 steps or at a record the scan never added, and
// the root itself maps to the empty path.
std::map<std::string, const Call*> AddsByPath(const RecordingListener& l) {
    auto found = FoundByRecord(l);
    std::map<std::string, const Call*> out;
    for (const Call* c : l.Of("add")) {
        std::string path;
        uint64_t r = c->entry.key & 0xFFFFFFFF;
        for (int d = 0; d < 300 && r != 5 && found.count(r); ++d) {
            path = Utf16ToUtf8(found[r].name) + (path.empty() ? "" : "/") + path;
            r = found[r].parent;
        }
        // When two adds give the same path, the later one replaces the earlier.
        out[path] = c;
    }
    return out;
}

TEST(NtfsImage, IgnoreRulesOfAFullScan) {
    Ntfs3gVolume v;
    if (!v.Mount())
        GTEST_SKIP() << "ntfs-3g cannot mount here";
    v.Folder("data/sub");
    // A _kavoignore file marks its folder, data, to be left out as a whole with all that is below
    // it.
    v.File("data/_kavoignore");
    v.File("data/sub/inside.txt", "x");
    v.Folder("other/Temp/deep");
    v.File("other/Temp/deep/t.txt");
    v.File("other/keep.txt", "12345");
    v.File("other/old.TMP");
    v.File("other/~lock");
    v.File("other/hidden.txt");
    v.Hide("other/hidden.txt");
    v.Folder("secret/inner");
    v.File("secret/inner/s.txt");
    v.Hide("secret");
    v.Folder("caps");
    // The upper-case marker name does not count as a marker: in every case below, caps and the
    // file itself are kept.
    v.File("caps/_KAVOIGNORE");
    // The volume must be unmounted before the image is opened raw.
    v.Unmount();
    auto volume = Open(v.Image());
    ASSERT_TRUE(volume);

    struct Case {
        const char* what;
        bool hidden;
        bool names;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"markers only",
         false,
         false,
         {"other/Temp/deep/t.txt", "other/old.TMP", "other/~lock", "other/hidden.txt",
          "secret/inner/s.txt", "caps/_KAVOIGNORE", "caps"},
         {"data", "data/sub", "data/sub/inside.txt", "data/_kavoignore"}},
        {"hidden",
         true,
         false,
         {"other/keep.txt", "other/old.TMP"},
         {"other/hidden.txt", "secret", "secret/inner", "secret/inner/s.txt", "data"}},
        {"names",
         false,
         true,
         {"other/keep.txt", "other/hidden.txt", "other"},
         {"other/Temp", "other/Temp/deep/t.txt", "other/old.TMP", "other/~lock", "data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestIgnoreRules rules;
        // The cases vary one rule at a time: only the marker, hidden items, or name patterns.
        rules.exclude_hidden = c.hidden;
        if (c.names) {
            // Patterns match regardless of case: "temp" leaves out the Temp folder with everything
            // below it, and "*.tmp" leaves out old.TMP.
            rules.folder_patterns = {u"temp"};
            rules.file_patterns = {u"*.tmp", u"~*"};
        }
        RecordingListener listener;
        NtfsVolumeTarget target;
        // A default target reports the volume as drive C, hence the ignored path "C:\data" below.
        ASSERT_GE(FullMftScan(*volume, target, listener, rules), 0);
        auto adds = AddsByPath(listener);
        for (const auto& p : c.present)
            EXPECT_TRUE(adds.count(p)) << p;
        for (const auto& p : c.absent)
            EXPECT_FALSE(adds.count(p)) << p;
        auto ignored = listener.Of("ignored");
        // In every case there is exactly one "ignored" call, so items left out for being hidden or
        // for their name are dropped without one.
        ASSERT_EQ(ignored.size(), 1u);
        EXPECT_EQ(ignored[0]->text, u"C:\\data");
    }
}

TEST(NtfsImage, NamesLinksDepthSizesAndMountedVolumes) {
    Ntfs3gVolume v;
    if (!v.Mount())
        GTEST_SKIP() << "ntfs-3g cannot mount here";
    // 255 units is the longest name NTFS allows, and the deep chain d0 to d59 has 60 levels, which
    // stays well within AddsByPath's 300 steps.
    const std::string long_name(255, 'n');
    v.File(long_name, "abc");
    std::string deep = "d0";
    for (int i = 1; i < 60; ++i)
        deep += "/d" + std::to_string(i);
    v.Folder(deep);
    v.File(deep + "/bottom.bin", std::string(70000, 'z'));
    v.File("linked.txt", "0123456789");
    // ln gives the same MFT record a second name in the root.
    Shell("ln '" + v.At("linked.txt") + "' '" + v.At("second-name.txt") + "'");
    v.File("Привет.txt", "hi");
    v.Unmount();
    auto volume = Open(v.Image());
    ASSERT_TRUE(volume);

    RecordingListener listener;
    NoIgnoreRules rules;
    NtfsVolumeTarget target;
    ASSERT_GE(FullMftScan(*volume, target, listener, rules), 0);
    auto adds = AddsByPath(listener);
    ASSERT_TRUE(adds.count(long_name));
    // Sizes come from the data's real length, including 70000 bytes at the bottom of the deep
    // chain.
    EXPECT_EQ(adds[long_name]->entry.size, 3);
    ASSERT_TRUE(adds.count(deep + "/bottom.bin"));
    EXPECT_EQ(adds[deep + "/bottom.bin"]->entry.size, 70000);
    EXPECT_TRUE(adds.count("Привет.txt"));
    // A file with two links is indexed under one of its names.
    EXPECT_EQ(adds.count("linked.txt") + adds.count("second-name.txt"), 1u);

    // The same volume mounted in a folder of drive C: no root of its own, and its top
    // folders hang below the mount folder.
    RecordingListener mounted;
    NtfsVolumeTarget in_folder;
    in_folder.drive_letter = u'C';
    // Bits 32 to 47 of every key become drive C's slot 2 plus 256 × volume_number; with volume 3
    // this is 770, as checked below.
    in_folder.volume_number = 3;
    in_folder.mount_key = 0x0002000200000777ull;
    in_folder.mount_folder = u"C:\\mnt\\vol";
    ASSERT_GE(FullMftScan(*volume, in_folder, mounted, rules), 0);
    bool saw_top = false;
    for (const Call* c : mounted.Of("add")) {
        EXPECT_NE(c->name, u"C:");
        EXPECT_EQ((c->entry.key >> 32) & 0xFFFF, 2u + 256u * 3u);
        if (c->name == u"d0") {
            saw_top = true;
            // The volume's top folders take mount_key as their parent instead of a root of their
            // own.
            EXPECT_EQ(c->entry.parent_key, in_folder.mount_key);
        }
    }
    EXPECT_TRUE(saw_top);
}

// Sets the process-wide interrupt flag on the fifth add it receives, to see how soon the full scan
// notices it.
class InterruptingListener : public RecordingListener {
  public:
    void OnFileAdded(const ScanEntry& e) override {
        RecordingListener::OnFileAdded(e);
        if (++adds == 5)
            Process().interrupted = true;
    }
    int adds = 0;
};

TEST(NtfsImage, InterruptStopsTheFullScanWithinTenEntries) {
    Ntfs3gVolume v;
    if (!v.Mount())
        GTEST_SKIP() << "ntfs-3g cannot mount here";
    // 100 files give the scan far more than the 15 entries the test allows after the interrupt.
    for (int i = 0; i < 100; ++i)
        v.File("f" + std::to_string(i));
    v.Unmount();
    auto volume = Open(v.Image());
    ASSERT_TRUE(volume);
    InterruptingListener listener;
    NoIgnoreRules rules;
    NtfsVolumeTarget target;
    FullMftScan(*volume, target, listener, rules);
    // The flag belongs to the whole process and must be cleared before any later test scans.
    Process().interrupted = false;
    EXPECT_GE(listener.adds, 5);
    // The test accepts at most ten further adds after the flag is set.
    EXPECT_LE(listener.adds, 5 + 10);
}

// Change records written in the version-2 layout over a volume's own MFT: the file
// `$Extend\$UsnJrnl` with its `$Max` and `$J` streams is made with ntfs-3g in a folder and
// then moved below record 11 by patching its name's parent in the image.
class JournalledVolume {
  public:
    // Written as the third value of the $Max stream; QueryJournal reports it as the journal id.
    static constexpr uint64_t kId = 0x1234567890ABCDEFull;

    // Mounts the volume, creates jr/$UsnJrnl as an ordinary file, lets fill add the test's
    // content, then unmounts and opens the image raw. It returns false when ntfs-3g cannot mount,
    // and callers skip the test.
    bool Make(Ntfs3gVolume& v, const std::function<void()>& fill) {
        if (!v.Mount())
            return false;
        v.Folder("jr");
        v.File("jr/$UsnJrnl");
        fill();
        v.Unmount();
        volume_ = Open(v.Image());
        return volume_ != nullptr;
    }
    // Looks up the file reference (record number in the low 48 bits, sequence number in the top
    // 16) through the folder indexes of drive C. A missing path fails the test and gives 0.
    uint64_t Ref(const std::string& relative) {
        std::u16string path = u"C:\\" + Utf8ToUtf16(relative);
        ReplaceAll(path, u'/', u'\\');
        auto index = volume_->FolderFileIndex(path);
        EXPECT_TRUE(index) << relative;
        return index.value_or(0);
    }
    // Writes the journal streams and moves the file below $Extend.
    void Publish(Ntfs3gVolume& v, const std::vector<uint8_t>& j) {
        // The record number has to be read while the raw volume is still open. Releasing the
        // volume before mounting again keeps the raw reader and ntfs-3g off the image at the same
        // time.
        uint64_t record = Ref("jr/$UsnJrnl") & 0xFFFFFFFFFFFFull;
        volume_.reset();
        ASSERT_TRUE(v.Mount());
        uint64_t max[4] = {0x2000000, 0x100000, kId, 0};
        // ntfs-3g turns the name:stream form into named data streams of the same file.
        std::ofstream(v.At("jr/$UsnJrnl:$Max"), std::ios::binary)
            .write(reinterpret_cast<const char*>(max), sizeof max);
        std::ofstream(v.At("jr/$UsnJrnl:$J"), std::ios::binary)
            .write(reinterpret_cast<const char*>(j.data()), static_cast<std::streamsize>(j.size()));
        v.Unmount();
        // Patch the parent of the record's $FILE_NAME in place (the MFT of a fresh volume is
        // one run at the boot sector's MFT cluster).
        std::fstream image(v.Image(), std::ios::in | std::ios::out | std::ios::binary);
        // The boot sector gives the MFT's byte offset and record size. The record sits at
        // mft_offset + record × record_size: with 1024-byte records, record 64 lies 65536 bytes
        // past the MFT's start.
        uint8_t boot[512];
        image.read(reinterpret_cast<char*>(boot), 512);
        auto b = ntfs::DecodeBootSector(boot, 512);
        ASSERT_TRUE(b);
        const uint64_t at = b->mft_offset + record * b->record_size;
        std::vector<uint8_t> r(b->record_size);
        image.seekg(static_cast<std::streamoff>(at));
        image.read(reinterpret_cast<char*>(r.data()), r.size());
        std::vector<uint8_t> fixed = r;
        // The fixup is applied to a copy only to decode the record and find the attribute. The
        // patch below goes into the raw bytes r, so the sectors' update-sequence bytes stay as
        // they were on disk.
        ASSERT_TRUE(ntfs::ApplyFixup(fixed.data(), fixed.size()));
        auto h = ntfs::DecodeRecordHeader(fixed.data(), fixed.size());
        ASSERT_TRUE(h);
        size_t parent_at = 0;
        // The callback returns false on the first $FILE_NAME attribute to end the walk. That value
        // begins with the 8-byte reference of the name's parent folder.
        ntfs::WalkAttributes(fixed.data(), *h, 16, true, [&](const ntfs::AttributeView& a) {
            if (a.type == ntfs::kAttrFileName)
                parent_at = static_cast<size_t>(a.value - fixed.data());
            return a.type != ntfs::kAttrFileName;
        });
        ASSERT_NE(parent_at, 0u);
        ASSERT_LT(parent_at % 512, 504u);
        // Reference to record 11, $Extend, with sequence number 11 in the top 16 bits.
        const uint64_t extend = 11 | (uint64_t{11} << 48);
        std::memcpy(r.data() + parent_at, &extend, 8);
        image.seekp(static_cast<std::streamoff>(at));
        image.write(reinterpret_cast<const char*>(r.data()), r.size());
        image.close();
        // Reopens the volume so that the decoding sees the patched MFT.
        volume_ = Open(v.Image());
    }
    platform::IRawVolume& Volume() { return *volume_; }

  private:
    std::unique_ptr<platform::IRawVolume> volume_;
};

constexpr uint32_t kClose = ntfs::kUsnClose;

TEST(NtfsImage, ChangeScanRulesThroughTheImageJournal) {
    Ntfs3gVolume v;
    JournalledVolume jv;
    if (!jv.Make(v, [&] {
            v.Folder("docs");
            v.File("docs/new.txt", "created");
            v.File("docs/grown.txt", "0123456789ABCDEF");
            v.File("docs/renamed.txt", "r");
            v.Folder("quiet");
            v.File("quiet/_kavoignore");
            v.File("quiet/a.txt");
            v.File("quiet/b.txt");
            v.File("docs/hidden.txt");
            v.Hide("docs/hidden.txt");
        }))
        GTEST_SKIP() << "ntfs-3g cannot mount here";
    // Reference to the root: record 5 with sequence number 5.
    const uint64_t root = 5 | (uint64_t{5} << 48);
    const uint64_t docs = jv.Ref("docs"), created = jv.Ref("docs/new.txt"),
                   grown = jv.Ref("docs/grown.txt"), renamed = jv.Ref("docs/renamed.txt"),
                   quiet = jv.Ref("quiet"), qa = jv.Ref("quiet/a.txt"), qb = jv.Ref("quiet/b.txt"),
                   hidden = jv.Ref("docs/hidden.txt");
    // Records at 0x200 and 0x201 are used as files that are gone from the MFT when the scan runs.
    const uint64_t gone = 0x0003000000000200ull;  // a record that no longer exists
    std::vector<uint8_t> j;
    using namespace ntfs;
    AppendUsnRecord(&j, created, docs, kUsnFileCreate, 0x20, u"new.txt");
    AppendUsnRecord(&j, created, docs, kUsnFileCreate | kUsnDataExtend | kClose, 0x20, u"new.txt");
    AppendUsnRecord(&j, grown, docs, kUsnDataExtend | kClose, 0x20, u"grown.txt");
    AppendUsnRecord(&j, renamed, docs, kUsnRenameOldName, 0x20, u"before.txt");
    AppendUsnRecord(&j, renamed, docs, kUsnRenameNewName | kClose, 0x20, u"renamed.txt");
    // Created and deleted before the scan, so it is reported as added and then removed.
    AppendUsnRecord(&j, gone, docs, kUsnFileCreate | kUsnFileDelete | kClose, 0x20, u"brief.txt");
    AppendUsnRecord(&j, gone + 1, root, kUsnFileDelete | kClose, 0x20, u"removed.txt");
    AppendUsnRecord(&j, qa, quiet, kUsnFileCreate | kClose, 0x20, u"a.txt");
    AppendUsnRecord(&j, qb, quiet, kUsnFileCreate | kClose, 0x20, u"b.txt");
    // The attribute value 0x22 includes the hidden bit 0x2, so with exclude_hidden this creation
    // produces no call.
    AppendUsnRecord(&j, hidden, docs, kUsnFileCreate | kClose, 0x22, u"hidden.txt");
    AppendUsnRecord(&j, renamed, docs, 0x00000800 | kClose, 0x20, u"renamed.txt");  // security
    jv.Publish(v, j);

    platform::UsnJournalData journal;
    ASSERT_EQ(jv.Volume().QueryJournal(&journal), platform::kRawOk);
    EXPECT_EQ(journal.journal_id, JournalledVolume::kId);
    EXPECT_EQ(journal.next_usn, static_cast<int64_t>(j.size()));

    // A stored state from the journal's start: no full scan, every record applied.
    JournalState state{JournalledVolume::kId, -1};
    // A next_usn of −1 in the stored state asks for the journal from its start.
    RecordingListener l;
    TestIgnoreRules rules;
    rules.exclude_hidden = true;
    NtfsVolumeTarget target;
    // After the scan, next_usn is j.size() − 88, where the last record begins. A version-2 record
    // has a 60-byte header, and "renamed.txt" adds 22 bytes; 82 rounded up to 8 is 88.
    ASSERT_EQ(ScanNtfsVolume(jv.Volume(), target, l, rules, &state), NtfsScanResult::kChangesOnly);
    // Past the last record returned; the trailing record of another reason is not asked for.
    EXPECT_EQ(state.next_usn, static_cast<int64_t>(j.size()) - 88);

    std::vector<std::string> got;
    for (const Call& c : l.calls) {
        std::string line = c.what;
        if (c.what == "ignored")
            line += " " + Utf16ToUtf8(c.text);
        if (c.what == "add" || c.what == "change" || c.what == "remove") {
            line += " " + Utf16ToUtf8(c.name) + " " + std::to_string(c.entry.size);
            if (c.old_name)
                line += " from " + Utf16ToUtf8(*c.old_name);
        }
        got.push_back(line);
    }
    std::vector<std::string> want = {
        "add new.txt 7",
        "change new.txt 7",  // created and written before it was closed
        "change grown.txt 16",
        "change renamed.txt 1 from before.txt",
        "add brief.txt 1234567890",
        "remove brief.txt 0",
        "remove removed.txt 0",
        "ignored C:\\quiet",
    };
    // The quiet folder holds a marker, so its two creations give a single "ignored" call in place
    // of two adds.
    EXPECT_EQ(got, want);
    // The scan tool reads the same changes from the image.
    TempFolder tmp;
    const std::string out = Host(tmp.File(u"changes.txt"));
    ASSERT_EQ(Shell("'" + std::string(KAVO_NTFSSCAN) + "' '" + v.Image() + "' --from-usn 0 > '" +
                    out + "'"),
              0);
    std::ifstream changes(out);
    std::string text((std::istreambuf_iterator<char>(changes)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\trenamed.txt\tbefore.txt\n"), std::string::npos) << text;
    EXPECT_NE(text.find("remove\t"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 8), "built\tC\n") << text;
    for (const Call& c : l.calls) {
        if (c.what == "add" && c.name == u"new.txt") {
            // The reported key keeps the reference's sequence (top 16 bits) and record (low 32
            // bits) and puts drive C's slot 2 into bits 32 to 47.
            EXPECT_EQ(c.entry.key, (created & 0xFFFF0000FFFFFFFFull) | (uint64_t{2} << 32));
            EXPECT_EQ(c.entry.parent_key, (docs & 0xFFFF0000FFFFFFFFull) | (uint64_t{2} << 32));
            EXPECT_GT(c.entry.time, 0u);
        }
    }

    // The position is kept: a second build reads nothing new; a wrapped or foreign
    // journal forces a full scan.
    RecordingListener quiet_l;
    // state now points past the records already read, so a second scan finds nothing to report.
    ASSERT_EQ(ScanNtfsVolume(jv.Volume(), target, quiet_l, rules, &state),
              NtfsScanResult::kChangesOnly);
    EXPECT_TRUE(quiet_l.calls.empty());
    // A journal id that differs from the volume's forces a full scan. That scan resets the state
    // to the real id and to the journal's next position, j.size().
    JournalState foreign{JournalledVolume::kId + 1, 8};
    RecordingListener full;
    ASSERT_EQ(ScanNtfsVolume(jv.Volume(), target, full, rules, &foreign),
              NtfsScanResult::kFullScan);
    EXPECT_EQ(foreign.journal_id, JournalledVolume::kId);
    EXPECT_EQ(foreign.next_usn, static_cast<int64_t>(j.size()));
    EXPECT_EQ(full.calls[0].what, "removevolume");
    // After Publish the journal file lies below $Extend, so the full scan holds its former folder
    // jr but not the file.
    EXPECT_TRUE(AddsByPath(full).count("jr"));
    EXPECT_FALSE(AddsByPath(full).count("jr/$UsnJrnl"));
}

TEST(NtfsImage, FileSystemRecordsAreThoseBelowTheFirstUserRecordButTheRoot) {
    // Records 0 to 15 belong to the file system, except the root, record 5; every record from 16
    // up is a user record.
    const std::pair<uint64_t, bool> cases[] = {
        {0, true},  {3, true},   {5, false},  {9, true},   {11, true},
        {15, true}, {16, false}, {24, false}, {40, false}, {0xFFFFFFFFFFFFull, false},
    };
    for (auto [record, own] : cases)
        EXPECT_EQ(ntfs::IsFileSystemRecord(record), own) << record;
}

// The full scan leaves out the file system's own records and everything below $Extend; the
// change scan must leave the same records, so neither a creation there nor a move into it
// may add a record (the move removes the one it had).
TEST(NtfsImage, AChangeScanLeavesOutTheFileSystemsOwnRecordsAsTheFullScanDoes) {
    Ntfs3gVolume v;
    JournalledVolume jv;
    if (!jv.Make(v, [&] {
            v.Folder("docs");
            v.File("docs/kept.txt", "kept");
        }))
        GTEST_SKIP() << "ntfs-3g cannot mount here";
    const uint64_t root = 5 | (uint64_t{5} << 48), extend = 11 | (uint64_t{11} << 48);
    const uint64_t docs = jv.Ref("docs"), kept = jv.Ref("docs/kept.txt"), jr = jv.Ref("jr"),
                   journal = jv.Ref("jr/$UsnJrnl"), quota = jv.Ref("$Extend/$Quota");
    // $Quota has a user record number yet lies below $Extend, so it must be left out for its
    // place, not for its number.
    ASSERT_GE(quota & 0xFFFFFFFFFFFFull, ntfs::kFirstUserRecord);
    using namespace ntfs;
    std::vector<uint8_t> j;
    // The journal file moved from jr into $Extend (what Publish does to the image).
    AppendUsnRecord(&j, journal, jr, kUsnRenameOldName, 0x20, u"$UsnJrnl");
    AppendUsnRecord(&j, journal, extend, kUsnRenameNewName | kClose, 0x20, u"$UsnJrnl");
    // Created in $Extend, below an item of $Extend, and a file system record of its own.
    AppendUsnRecord(&j, journal, extend, kUsnFileCreate | kClose, 0x20, u"$UsnJrnl");
    AppendUsnRecord(&j, 0x0001000000000300ull, quota, kUsnFileCreate | kClose, 0x20, u"deep");
    // Record 9 is a file-system record, so its creation in the root is not reported either.
    AppendUsnRecord(&j, 9 | (uint64_t{9} << 48), root, kUsnFileCreate | kClose, 0x06, u"$Secure");
    AppendUsnRecord(&j, kept, docs, kUsnFileCreate | kClose, 0x20, u"kept.txt");
    jv.Publish(v, j);

    // A next_usn of −1 makes this change scan read every appended record.
    JournalState state{JournalledVolume::kId, -1};
    RecordingListener changes;
    NoIgnoreRules rules;
    NtfsVolumeTarget target;
    ASSERT_EQ(ScanNtfsVolume(jv.Volume(), target, changes, rules, &state),
              NtfsScanResult::kChangesOnly);
    std::vector<std::string> got;
    for (const Call& c : changes.calls)
        got.push_back(c.what + " " + Utf16ToUtf8(c.name));
    // Of the six records, only the move out and the kept file give calls.
    EXPECT_EQ(got, (std::vector<std::string>{"remove $UsnJrnl", "add kept.txt"}));

    // What the change scan added, the full scan of the same volume holds; what it removed
    // (the journal file, now below $Extend), the full scan leaves out.
    JournalState none{};
    // A default state forces a full scan, which must agree with the change scan.
    RecordingListener full;
    ASSERT_EQ(ScanNtfsVolume(jv.Volume(), target, full, rules, &none), NtfsScanResult::kFullScan);
    const auto found = FoundByRecord(full);
    // Calls are matched to records by the low 32 bits of the key, the record number.
    for (const Call* c : changes.Of("add"))
        EXPECT_TRUE(found.count(c->entry.key & 0xFFFFFFFFull)) << Utf16ToUtf8(c->name);
    for (const Call* c : changes.Of("remove"))
        EXPECT_FALSE(found.count(c->entry.key & 0xFFFFFFFFull)) << Utf16ToUtf8(c->name);
    // $Quota is a user record, but it lies below $Extend, so the full scan leaves it out.
    EXPECT_FALSE(AddsByPath(full).count("$Extend/$Quota"));
}

TEST(NtfsImage, PathQuestionsOfAVolumeMountedInAFolder) {
    Ntfs3gVolume v;
    if (!v.Mount())
        GTEST_SKIP() << "ntfs-3g cannot mount here";
    v.Folder("docs");
    v.File("docs/a.txt", "a");
    v.Unmount();
    uint32_t error = 0;
    // Opened as a plain file and decoded with an explicit mount folder, in place of the drive
    // root.
    auto file = platform::OpenRawImageFile(Utf8ToUtf16(v.Image()), 0, &error);
    ASSERT_TRUE(file);
    // The volume's root is the folder it is mounted in, found through the folder indexes.
    auto volume = MakeDecodedVolume(std::move(file), u"C:\\mnt\\vol");
    // The mount folder's path resolves to record 5, the volume's root.
    EXPECT_EQ(volume->FolderFileIndex(u"C:\\mnt\\vol").value_or(0) & 0xFFFFFFFFFFFFull, 5u);
    // Lookups ignore case in both the drive and the names.
    EXPECT_TRUE(volume->FileExistsAt(u"c:\\MNT\\vol\\docs\\A.TXT"));
    // 0x10 is the directory attribute, so docs must be reported as a folder.
    EXPECT_EQ(volume->PathAttributes(u"C:\\mnt\\vol\\docs").value_or(0) & 0x10, 0x10u);
    EXPECT_FALSE(volume->FileExistsAt(u"C:\\mnt\\vol\\docs\\b.txt"));
    // A path beside the mount folder, or on another drive, is not part of this volume.
    EXPECT_FALSE(volume->FileExistsAt(u"C:\\mnt\\other\\docs"));
    EXPECT_FALSE(volume->FileExistsAt(u"D:\\docs"));  // a path of another volume
}

TEST(NtfsImage, PathQuestionsDoNotFindDeletedNames) {
    // A large folder loses most of its entries: index blocks are emptied or freed, and
    // what they held before must not be found.
    Ntfs3gVolume v;
    if (!v.Mount())
        GTEST_SKIP() << "ntfs-3g cannot mount here";
    v.Folder("big");
    // 400 entries make the big folder's index spill into index blocks.
    Shell("cd '" + v.At("big") + "' && for i in $(seq 1 400); do : > name-$i.txt; done");
    v.Unmount();
    ASSERT_TRUE(v.Mount());
    // Removing every name except multiples of 50 leaves 8: name-50, name-100, and so on up to
    // name-400.
    Shell("cd '" + v.At("big") +
          "' && for i in $(seq 1 400); do [ $((i % 50)) -eq 0 ] || rm name-$i.txt; done");
    v.Unmount();
    auto volume = Open(v.Image());
    ASSERT_TRUE(volume);
    for (int i = 1; i <= 400; ++i) {
        const std::u16string path = u"C:\\big\\name-" + Utf8ToUtf16(std::to_string(i)) + u".txt";
        // Only those multiples of 50 may be found; the stale names still in the index blocks must
        // not be.
        EXPECT_EQ(volume->FileExistsAt(path), i % 50 == 0) << i;
    }
}

TEST(NtfsImage, AJournalThatCannotBeQueriedMeansAFullScanEveryBuild) {
    // A volume that answers the journal query with an error (a device failure, say).
    class NoJournalAnswer : public JournalOverlayVolume {
      public:
        using JournalOverlayVolume::JournalOverlayVolume;
        // Returns 31 from every journal query, which makes each scan a full one.
        uint32_t QueryJournal(platform::UsnJournalData*) override { return 31; }
    };
    TempFolder tmp;
    const std::string image = Host(tmp.File(u"volume.img"));
    ASSERT_EQ(Shell("bzip2 -dc '" + SharedDataHostPath("ntfs/gontfs-charlie/charlie.dd.bz2") +
                    "' > '" + image + "'"),
              0);
    auto inner = Open(image);
    ASSERT_TRUE(inner);
    NoJournalAnswer volume(inner.get(), {}, 1);
    NoIgnoreRules rules;
    NtfsVolumeTarget target;
    target.drive_letter = u'E';
    // The state is not empty, yet each build must still be full: the second build checks that the
    // first did not leave a state that leads to a change scan.
    JournalState state{5, 4096};
    for (int build = 0; build < 2; ++build) {
        RecordingListener listener;
        EXPECT_EQ(ScanNtfsVolume(volume, target, listener, rules, &state),
                  NtfsScanResult::kFullScan)
            << build;
        EXPECT_GE(FoundByRecord(listener).size(), 4u) << build;
    }
}

TEST(NtfsImage, IsJournalStateValid) {
    platform::UsnJournalData j;
    j.journal_id = 7;
    j.first_usn = 4096;
    j.lowest_valid_usn = 2048;
    j.next_usn = 100000;
    j.maximum_size = 1;
    struct Case {
        uint64_t id;
        int64_t next;
        uint64_t maximum;
        bool valid;
    } cases[] = {
        {7, 5000, 1, true},  {7, -1, 1, true},    {7, 0, 1, false},    {8, 5000, 1, false},
        {7, 3000, 1, false}, {7, 1000, 1, false}, {7, 5000, 0, false}, {7, 4096, 1, true},
    };
    // Against id 7 and first_usn 4096: 5000 and exactly 4096 are valid, and −1 means from the
    // start. 3000 is invalid even though it lies above lowest_valid_usn 2048, because it lies
    // below first_usn. 0, a different id, and a maximum_size of 0 are also invalid.
    for (const Case& c : cases) {
        j.maximum_size = c.maximum;
        EXPECT_EQ(IsJournalStateValid(j, JournalState{c.id, c.next}), c.valid)
            << c.id << " " << c.next << " " << c.maximum;
    }
}

}  // namespace
}  // namespace kavo::test

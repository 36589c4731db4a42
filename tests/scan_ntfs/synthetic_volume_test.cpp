// Volumes built byte by byte for what the real data lacks: a fragmented MFT whose own record
// carries an attribute list, damaged records among sound ones, and the boot-sector forms.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/file.h"
#include "scan/mft_parser.h"
#include "scan/ntfs_decoded_volume.h"
#include "tests/scan_ntfs/ntfs_test_support.h"
#include "tests/support/test_support.h"

namespace kavo::test {
namespace {

constexpr uint32_t kCluster = 4096;
// Each record spans two 512-byte sectors, which is why Bytes applies two fixups.
constexpr uint32_t kRecord = 1024;

void Put16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}
void Put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
void Put64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}

// One file record under construction.
class Record {
  public:
    // The header fields are written at their on-disk offsets: the update sequence array at 48 with
    // 3 entries (one check value plus one per sector), the sequence number, the first attribute at
    // 56, flags, the allocated size and the base record reference. at_ marks where the next
    // attribute goes.
    Record(uint16_t flags, uint16_t sequence = 1, uint64_t base = 0) : bytes_(kRecord, 0) {
        std::memcpy(bytes_.data(), "FILE", 4);
        Put16(&bytes_[4], 48);  // update sequence array
        Put16(&bytes_[6], kRecord / 512 + 1);
        Put16(&bytes_[16], sequence);
        Put16(&bytes_[20], 56);
        Put16(&bytes_[22], flags);
        Put32(&bytes_[28], kRecord);
        Put64(&bytes_[32], base);
        at_ = 56;
    }
    Record& Resident(uint32_t type,
                     const std::vector<uint8_t>& value,
                     std::u16string_view name = {}) {
        // The name starts at 24, and the value starts at the next multiple of 8. For the 74-byte
        // file name value of "$MFT" with no attribute name, value_off is 24 and len is (24 + 74 +
        // 7) & ~7 = 104.
        uint32_t name_off = 24, value_off = (24 + 2 * name.size() + 7) & ~7u;
        uint32_t len = (value_off + value.size() + 7) & ~7u;
        uint8_t* a = Header(type, len, false, name, name_off);
        Put32(a + 16, static_cast<uint32_t>(value.size()));
        Put16(a + 20, static_cast<uint16_t>(value_off));
        std::memcpy(a + value_off, value.data(), value.size());
        at_ += len;
        return *this;
    }
    Record& NonResident(uint32_t type,
                        uint64_t start_vcn,
                        uint64_t last_vcn,
                        uint64_t size,
                        const std::vector<uint8_t>& runs,
                        std::u16string_view name = {}) {
        // The header is 64 bytes. The +1 in len leaves a zero byte after the runs, which ends the
        // run list. The same size is written into all three size fields.
        uint32_t name_off = 64, runs_off = (64 + 2 * name.size() + 7) & ~7u;
        uint32_t len = (runs_off + runs.size() + 1 + 7) & ~7u;
        uint8_t* a = Header(type, len, true, name, name_off);
        Put64(a + 16, start_vcn);
        Put64(a + 24, last_vcn);
        Put16(a + 32, static_cast<uint16_t>(runs_off));
        Put64(a + 40, size);
        Put64(a + 48, size);
        Put64(a + 56, size);
        std::memcpy(a + runs_off, runs.data(), runs.size());
        at_ += len;
        return *this;
    }
    // The value holds the parent reference at 0, the flags at 56, the name length at 64, the name
    // space at 65 and UTF-16 text from 66. Name space 1 is Win32, 2 is DOS and 0 is POSIX, as the
    // comments in BuildFragmented use them.
    Record& Name(uint64_t parent, std::u16string_view name, uint8_t space = 1, uint32_t flags = 0) {
        std::vector<uint8_t> v(66 + 2 * name.size());
        Put64(v.data(), parent);
        Put32(v.data() + 56, flags);
        v[64] = static_cast<uint8_t>(name.size());
        v[65] = space;
        for (size_t i = 0; i < name.size(); ++i)
            Put16(v.data() + 66 + 2 * i, name[i]);
        return Resident(0x30, v);
    }
    Record& Info(uint64_t time, uint32_t attributes = 0) {
        // The 72-byte standard information value carries only the time at 8 and the attribute bits
        // at 32; everything else stays zero.
        std::vector<uint8_t> v(72);
        Put64(v.data() + 8, time);
        Put32(v.data() + 32, attributes);
        return Resident(0x10, v);
    }
    // Finishes the record: end marker, bytes in use, and the fixups as the disk holds them.
    std::vector<uint8_t> Bytes() {
        std::vector<uint8_t> b = bytes_;
        // The end marker goes after the last attribute; bytes in use count the marker's 8 bytes
        // too.
        Put32(&b[at_], 0xFFFFFFFF);
        Put32(&b[24], at_ + 8);
        Put16(&b[40], next_id_);
        Put16(&b[48], 0x0042);
        // The last two bytes of sector i (510-511, then 1022-1023) are saved into slot i of the
        // array at 50 and 52, and each sector end then holds the check value 0x0042. A reader must
        // restore them before any field in those bytes makes sense.
        for (uint32_t i = 1; i <= kRecord / 512; ++i) {
            std::memcpy(&b[48 + 2 * i], &b[512 * i - 2], 2);
            Put16(&b[512 * i - 2], 0x0042);
        }
        return b;
    }

  private:
    // Each attribute takes the next attribute id, and Bytes later stores the count as the next id,
    // so ids never repeat within a record.
    uint8_t* Header(uint32_t type,
                    uint32_t len,
                    bool nonres,
                    std::u16string_view name,
                    uint32_t name_off) {
        uint8_t* a = &bytes_[at_];
        Put32(a, type);
        Put32(a + 4, len);
        a[8] = nonres;
        a[9] = static_cast<uint8_t>(name.size());
        Put16(a + 10, static_cast<uint16_t>(name_off));
        Put16(a + 14, next_id_++);
        for (size_t i = 0; i < name.size(); ++i)
            Put16(a + name_off + 2 * i, name[i]);
        return a;
    }
    std::vector<uint8_t> bytes_;
    uint32_t at_;
    uint16_t next_id_ = 0;
};

// A single run header: 1 byte of length and 2 bytes of LCN.
std::vector<uint8_t> Run(uint8_t clusters, uint16_t lcn) {
    // The trailing 0 ends the list after this single run.
    return {0x21, clusters, static_cast<uint8_t>(lcn), static_cast<uint8_t>(lcn >> 8), 0};
}

// An attribute list entry 32 bytes long, with no name whose offset field is 26: attribute type,
// starting VCN and the record that holds the attribute.
std::vector<uint8_t> ListEntry(uint32_t type, uint64_t vcn, uint64_t record) {
    std::vector<uint8_t> e(32, 0);
    Put32(e.data(), type);
    Put16(e.data() + 4, 32);
    e[7] = 26;
    Put64(e.data() + 8, vcn);
    Put64(e.data() + 16, record);
    return e;
}

// 64 records in two pieces: records 0-15 at cluster 100, 16-63 at cluster 300; the second
// piece is described only in record 15, which the MFT's attribute list names.
struct Built {
    std::vector<uint8_t> volume;
    std::map<uint32_t, std::vector<uint8_t>> records;
    // Records 0-15 sit in order from cluster 100 and 16-63 from cluster 300, matching the two runs
    // of record 0 and record 15.
    void Place(uint32_t n) {
        uint64_t at =
            n < 16 ? 100ull * kCluster + n * kRecord : 300ull * kCluster + (n - 16) * kRecord;
        std::memcpy(&volume[at], records[n].data(), kRecord);
    }
};

Built BuildFragmented(bool damaged_runs = false) {
    Built b;
    // 400 clusters of 4096 bytes; the boot sector gives 512-byte sectors, 8 per cluster, the
    // sector count, MFT at cluster 100 and 0xF6 for the record size. As BootSectorForms shows,
    // 0xF6 stands for 1024-byte records.
    b.volume.assign(400 * kCluster, 0);
    uint8_t* boot = b.volume.data();
    std::memcpy(boot + 3, "NTFS    ", 8);
    Put16(boot + 11, 512);
    boot[13] = kCluster / 512;
    Put64(boot + 40, 400ull * kCluster / 512);
    Put64(boot + 48, 100);
    Put32(boot + 64, 0xF6);
    std::vector<uint8_t> list;
    // The MFT's list names record 0 for its standard information, for $DATA from VCN 0 and for
    // $BITMAP, and names record 15 for $DATA from VCN 4.
    for (auto e : {ListEntry(0x10, 0, 0), ListEntry(0x80, 0, 0), ListEntry(0x80, 4, 15),
                   ListEntry(0xB0, 0, 0)})
        list.insert(list.end(), e.begin(), e.end());
    // Record 0's own $DATA covers VCN 0-3, four clusters or 16 records, at cluster 100. The data
    // size is 64 records, and the 8-byte bitmap of 0xFF marks all 64 as in use.
    b.records[0] = Record(1)
                       .Info(0)
                       .Resident(0x20, list)
                       .Name(5, u"$MFT")
                       .NonResident(0x80, 0, 3, 64 * kRecord, Run(4, 100))
                       .Resident(0xB0, std::vector<uint8_t>(8, 0xFF))
                       .Bytes();
    // Record 15 covers VCN 4-15, 12 clusters or 48 records, at cluster 300. With damaged_runs it
    // points to cluster 60000, far beyond the 400-cluster volume.
    b.records[15] =
        Record(1, 1, 0).NonResident(0x80, 4, 15, 0, Run(12, damaged_runs ? 60000 : 300)).Bytes();
    // The root is record 5 with sequence 5 and flags 3, named "." in its own folder.
    b.records[5] = Record(3, 5).Info(0).Name(5, u".", 3).Bytes();
    const uint64_t t = 132000000000000000ull;
    // Flags 3 make "far" a folder, as the test's is_folder check bears out; deep.txt in record 40
    // lives inside it.
    b.records[20] = Record(3).Info(t).Name(5, u"far", 1, 0x10000000).Bytes();
    b.records[40] = Record(1).Info(t).Name(20, u"deep.txt").Resident(0x80, {1, 2, 3, 4, 5}).Bytes();
    b.records[63] =
        Record(1).Info(t).Name(5, u"last.bin").NonResident(0x80, 0, 9, 40000, Run(10, 350)).Bytes();
    // Names: DOS-only, Win32 and DOS, POSIX.
    b.records[34] = Record(1).Info(t).Name(5, u"DOSONLY~1", 2).Bytes();
    b.records[35] =
        Record(1).Info(t).Name(5, u"LONGNA~1.TXT", 2).Name(5, u"long name.txt", 1).Bytes();
    b.records[36] = Record(1).Info(t).Name(5, u"posix:name", 0).Bytes();
    // An extension record lends its name to its base.
    b.records[37] = Record(1).Info(t).Resident(0x80, {9, 9}).Bytes();
    // The base reference is record 37 with sequence 1 in the top 16 bits. The test expects
    // "lent.txt" under record 37's key with record 37's 2-byte data.
    b.records[38] = Record(1, 1, 37 | (uint64_t{1} << 48)).Name(5, u"lent.txt").Bytes();
    // Damaged records.
    b.records[30] = Record(1).Info(t).Name(5, u"bad-length.txt").Bytes();
    // Byte 56 + 4 is the length field of the first attribute.
    Put32(&b.records[30][56 + 4], 5000);  // the first attribute claims more than the record
    b.records[31] = Record(1).Info(t).Name(5, u"bad-name.txt").Bytes();
    // The Info attribute is 96 bytes long, so the name attribute starts at 56 + 96. Its value
    // begins 24 bytes further in, and the name length byte sits at 64 within that value.
    b.records[31][56 + 96 + 24 + 64] = 200;  // a name longer than its attribute
    b.records[32] = Record(1).Info(t).Name(5, u"bad-fixup.txt").Bytes();
    Put16(&b.records[32][4], 1020);  // update sequence array outside the record
    b.records[33] = Record(1).Info(t).Name(5, u"bad-first.txt").Bytes();
    Put16(&b.records[33][20], 2000);  // first attribute outside the record
    // Record 41 follows the damaged records, so a full scan still reports it.
    b.records[41] = Record(1).Info(t).Name(5, u"after-damage.txt").Resident(0x80, {1}).Bytes();
    for (auto& [n, bytes] : b.records)
        b.Place(n);
    return b;
}

TEST(SyntheticVolume, FragmentedMftIsFollowedThroughItsAttributeList) {
    Built b = BuildFragmented();
    // A MemoryVolume wrapped by MakeDecodedVolume, so the layout comes from the volume's own
    // bytes.
    auto volume = MakeDecodedVolume(std::make_unique<MemoryVolume>(b.volume));
    ntfs::MftLayout layout;
    ASSERT_TRUE(ntfs::LoadMftLayout(*volume, &layout));
    EXPECT_EQ(layout.record_count, 64u);
    ASSERT_EQ(layout.runs.size(), 2u);
    EXPECT_EQ(layout.runs[1].vcn, 4u);
    EXPECT_EQ(layout.runs[1].lcn, 300u);

    RecordingListener listener;
    NoIgnoreRules rules;
    NtfsVolumeTarget target;
    target.drive_letter = u'F';
    // The scan returns 64 here, the record count of this volume.
    ASSERT_EQ(FullMftScan(*volume, target, listener, rules), 64);
    std::map<std::u16string, const Call*> by_name;
    for (const Call* c : listener.Of("add"))
        by_name[c->name] = c;
    // Left out are the damaged records 30-33, the DOS-only name of record 34, the DOS name of
    // record 35 and record 38, which shows up only as its base 37.
    std::vector<std::u16string> want = {
        u"F:",         u"far",      u"deep.txt",        u"last.bin", u"long name.txt",
        u"posix:name", u"lent.txt", u"after-damage.txt"};
    std::vector<std::u16string> got;
    for (auto& [name, c] : by_name)
        got.push_back(name);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    ASSERT_TRUE(by_name.count(u"deep.txt"));
    EXPECT_EQ(by_name[u"deep.txt"]->entry.size, 5);
    EXPECT_EQ(by_name[u"deep.txt"]->entry.parent_key, by_name[u"far"]->entry.key);
    EXPECT_EQ(by_name[u"far"]->entry.is_folder, 1);
    EXPECT_EQ(by_name[u"last.bin"]->entry.size, 40000);
    EXPECT_EQ(by_name[u"lent.txt"]->entry.size, 2);
    EXPECT_EQ(by_name[u"lent.txt"]->entry.key & 0xFFFFFFFF, 37u);
    // The expected time is the stored 100-ns ticks divided down to seconds, plus the offset the
    // scanner applies.
    EXPECT_EQ(by_name[u"deep.txt"]->entry.time,
              static_cast<uint32_t>(132000000000000000ull / 10000000 + 995829888u));
    EXPECT_EQ(by_name[u"F:"]->entry.key, 5 | (uint64_t{5} << 48) | (uint64_t{5} << 32));

    // The seam answers file records and paths from the far piece too.
    auto index = volume->FolderFileIndex(u"F:\\far\\deep.txt");
    ASSERT_TRUE(index);
    // Only the low 48 bits are compared, which hold the record number.
    EXPECT_EQ(*index & 0xFFFFFFFFFFFFull, 40u);
    EXPECT_EQ(volume->PathAttributes(u"F:\\far").value_or(0) & 0x10, 0x10u);
    EXPECT_FALSE(volume->FileExistsAt(u"F:\\far\\missing"));
}

// Through the platform's raw-volume implementation (CreateFileW and ReadFile under Wine):
// a file answers no control request, so the volume is decoded from its own bytes.
TEST(SyntheticVolume, RawVolumeWithoutControlRequestsIsDecoded) {
    // The built bytes are written to a temporary file and opened by path, unlike the in-memory
    // tests.
    Built b = BuildFragmented();
    TempFolder tmp;
    const std::u16string path = tmp.File(u"raw.vol");
    ASSERT_TRUE(platform::WriteWholeFile(path, b.volume.data(), b.volume.size()));
    uint32_t error = 0;
    auto volume = OpenNtfsVolume(path, &error);
    ASSERT_TRUE(volume) << error;
    platform::NtfsVolumeData data;
    ASSERT_EQ(volume->GetVolumeData(&data), platform::kRawOk);
    EXPECT_EQ(data.bytes_per_file_record_segment, kRecord);
    EXPECT_EQ(data.bytes_per_cluster, kCluster);
    EXPECT_EQ(data.mft_start_lcn, 100u);
    uint8_t odd[3];
    size_t got = 0;
    ASSERT_EQ(volume->ReadAt(3, odd, 3, &got), platform::kRawOk);
    ASSERT_EQ(got, 3u);
    EXPECT_EQ(std::memcmp(odd, "NTF", 3), 0);
    std::vector<uint8_t> record(kRecord + 16);
    size_t size = 0;
    uint64_t number = 0;
    // The buffer is 16 bytes larger than a record.
    ASSERT_EQ(volume->GetFileRecord(40, record.data(), record.size(), &size, &number),
              platform::kRawOk);
    EXPECT_EQ(number, 40u);
    EXPECT_EQ(std::memcmp(record.data(), "FILE", 4), 0);
    // A record not in use answers with the nearest one below that is.
    ASSERT_EQ(volume->GetFileRecord(45, record.data(), record.size(), &size, &number),
              platform::kRawOk);
    EXPECT_EQ(number, 41u);
    uint64_t bytes = 0;
    // The ID is record 63 with sequence 1, which matches. With sequence 9 the request must fail.
    EXPECT_EQ(volume->FileSizeById(63 | (uint64_t{1} << 48), &bytes), platform::kRawOk);
    EXPECT_EQ(bytes, 40000u);
    EXPECT_NE(volume->FileSizeById(63 | (uint64_t{9} << 48), &bytes), platform::kRawOk);

    RecordingListener listener;
    NoIgnoreRules rules;
    NtfsVolumeTarget target;
    JournalState state;
    ASSERT_EQ(ScanNtfsVolume(path, target, listener, rules, &state), NtfsScanResult::kFullScan);
    // The eight names that FragmentedMftIsFollowedThroughItsAttributeList expects.
    EXPECT_EQ(listener.Of("add").size(), 8u);
    EXPECT_EQ(ScanNtfsVolume(tmp.File(u"missing.vol"), target, listener, rules, &state),
              NtfsScanResult::kOpenFailed);
}

TEST(SyntheticVolume, MftRunsOutsideTheVolumeAreRefused) {
    // Record 15's run points outside the volume, so only record 0's 16 records remain.
    Built b = BuildFragmented(true);
    auto volume = MakeDecodedVolume(std::make_unique<MemoryVolume>(b.volume));
    ntfs::MftLayout layout;
    ASSERT_TRUE(ntfs::LoadMftLayout(*volume, &layout));
    EXPECT_EQ(layout.record_count, 16u);  // only the part that lies inside
    RecordingListener listener;
    // journal_id 5 and next_usn 77: a stored state that the scan has to deal with.
    JournalState state{5, 77};
    NtfsVolumeTarget target;
    NoIgnoreRules rules;
    // No journal on this volume: a full scan, of the records that can be read.
    EXPECT_EQ(ScanNtfsVolume(*volume, target, listener, rules, &state), NtfsScanResult::kFullScan);
    // Every other record lies in the lost piece; only the root, record 5, is in the first 16.
    EXPECT_EQ(listener.Of("add").size(), 1u);  // the root only
}

TEST(SyntheticVolume, NotNtfsAndMissingMftLeaveEverythingAlone) {
    Built b = BuildFragmented();
    std::vector<uint8_t> fat = b.volume;
    // Only the 8-byte identifier changes; every other byte stays valid NTFS.
    std::memcpy(fat.data() + 3, "MSDOS5.0", 8);
    auto not_ntfs = MakeDecodedVolume(std::make_unique<MemoryVolume>(fat));
    RecordingListener listener;
    NoIgnoreRules rules;
    NtfsVolumeTarget target;
    JournalState state{5, 77};
    // The scan stops at the identifier: no calls are recorded and the stored state keeps next_usn
    // 77.
    EXPECT_EQ(ScanNtfsVolume(*not_ntfs, target, listener, rules, &state), NtfsScanResult::kNotNtfs);
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_EQ(state.next_usn, 77);

    // An MFT record without $DATA: the volume's records are removed, nothing is added and
    // the stored state is cleared so that the next build scans in full again.
    std::vector<uint8_t> broken = b.volume;
    std::vector<uint8_t> no_data = Record(1).Info(0).Name(5, u"$MFT").Bytes();
    // Record 0 is overwritten at cluster 100 with a record that has no $DATA, so the MFT size and
    // runs cannot be known.
    std::memcpy(&broken[100 * kCluster], no_data.data(), kRecord);
    auto volume = MakeDecodedVolume(std::make_unique<MemoryVolume>(broken));
    EXPECT_EQ(ScanNtfsVolume(*volume, target, listener, rules, &state), NtfsScanResult::kMftFailed);
    EXPECT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].what, "removevolume");
    EXPECT_EQ(state.journal_id, 0u);
    EXPECT_EQ(state.next_usn, 0);
}

TEST(SyntheticVolume, BootSectorForms) {
    // The table lists sector size, sectors per cluster and the record-size byte, with the record
    // size expected from each form.
    struct Case {
        uint16_t sector;
        uint8_t per_cluster;
        uint32_t per_record;
        uint32_t record_size;  // 0 = refused
    } cases[] = {
        {512, 8, 0xF6, 1024},  {512, 8, 0xF4, 4096},    {512, 4, 2, 4096},     {512, 1, 0xF6, 1024},
        {4096, 1, 0xF6, 1024}, {512, 8, 0, 0},          {500, 8, 0xF6, 0},     {512, 3, 0xF6, 0},
        {512, 8, 0xE0, 0},     {512, 0xF4, 0xF6, 1024}, {4096, 0xF4, 0xF6, 0},  // 16 MiB clusters
    };
    for (const Case& c : cases) {
        uint8_t boot[512] = {};
        std::memcpy(boot + 3, "NTFS    ", 8);
        Put16(boot + 11, c.sector);
        boot[13] = c.per_cluster;
        Put64(boot + 40, 1000000);
        Put64(boot + 48, 4);
        Put32(boot + 64, c.per_record);
        // A refused form leaves b empty, so the expectation compares 0 with record_size.
        auto b = ntfs::DecodeBootSector(boot, sizeof boot);
        EXPECT_EQ(b ? b->record_size : 0, c.record_size)
            << c.sector << " " << int(c.per_cluster) << " " << c.per_record;
        // Without a size, nothing read from the volume could be bounded.
        Put64(boot + 40, 0);
        EXPECT_FALSE(ntfs::DecodeBootSector(boot, sizeof boot));
    }
}

TEST(SyntheticVolume, RunListsAreBounded) {
    struct Case {
        std::vector<uint8_t> runs;
        uint64_t total;
        bool ok;
        size_t count;
    } cases[] = {
        {{0x21, 4, 0x10, 0x00, 0x00}, 100, true, 1},
        {{0x21, 4, 0x10, 0x00, 0x11, 2, 0xF0, 0x00}, 100, true, 2},   // -16: back to cluster 0
        {{0x01, 8, 0x00}, 100, true, 1},                              // sparse
        {{0x21, 4, 0x60, 0x00, 0x00}, 50, false, 0},                  // outside the volume
        {{0x21, 4, 0x10}, 100, false, 0},                             // cut short
        {{0x91, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, 0, false, 0},       // nine offset bytes
        {{0x21, 4, 0x10, 0x00, 0x11, 2, 0xE0, 0x00}, 100, false, 1},  // before cluster 0
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<ntfs::DataRun> runs;
        EXPECT_EQ(
            ntfs::DecodeRuns(cases[i].runs.data(), cases[i].runs.size(), 0, cases[i].total, &runs),
            cases[i].ok)
            << i;
        EXPECT_EQ(runs.size(), cases[i].count) << i;
    }
}

}  // namespace
}  // namespace kavo::test
